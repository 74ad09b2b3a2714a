// What the tests expect of a boot.
#include "tests/support/machine.h"

#include <algorithm>

void Machine::record(std::function<bool(const Event&)> wanted) {
    // Takes the place of an earlier filter but keeps the events so far. The observer holds `this`,
    // so the Machine must not move while it is set.
    board.observer = [this, wanted](const Event& event) {
        if (wanted(event)) {
            events.push_back(event);
        }
    };
}

testing::AssertionResult Machine::ended(const Stop& stop, End end,
                                        const std::string& console) const {
    // The console is compared whole, so extra output fails just as missing output does.
    if (stop.end == end && board.console() == console) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "\nthe processor " << stop.reason << " at " << board::hex(stop.pc)
           << "\nconsole:  " << testing::PrintToString(board.console())
           << "\nexpected: " << testing::PrintToString(console);
}

testing::AssertionResult Machine::holds(uint32_t address, const Bytes& expected) const {
    const Bytes found = board.read({address, static_cast<uint32_t>(address + expected.size())});
    // Both sides have the same length, so checking one of them for the end is enough.
    const auto [theirs, ours] = std::ranges::mismatch(found, expected);
    if (theirs == found.end()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << board::hex(address + (theirs - found.begin()))
                                       << " holds " << int{*theirs} << ", not " << int{*ours};
}

testing::AssertionResult Machine::hands_off() {
    return ended(firmware.run_loader(), End::arrived, transcript::success);
}

testing::AssertionResult Machine::unpacks(const Bytes& kernel) {
    const testing::AssertionResult booted = hands_off();
    // Memory is compared only after a good boot; otherwise the boot's own failure message is
    // passed on.
    return booted ? holds(kernel_base, kernel) : booted;
}

testing::AssertionResult Machine::halts_with(const std::string& console) {
    return ended(firmware.run_loader(), End::halted, console);
}

std::ostream& board::operator<<(std::ostream& stream, const Event& event) {
    // Indexed by Kind, so the names must follow the order of its enumerators.
    constexpr const char* names[] = {"load", "store", "cache", "sync", "barrier", "cp0_write"};
    return stream << names[static_cast<int>(event.kind)] << '(' << hex(event.address) << ", "
                  << hex(event.value) << ", " << event.size << ')';
}
