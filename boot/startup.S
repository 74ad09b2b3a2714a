// The image's first instruction. There is no stack yet, and until the last jump this code runs
// wherever the firmware put it, so it uses relative branches only.
//
// a0 to a3 belong to the kernel. Nothing but t0 to t3, ra and sp is written here.

#include "boot/cache.h"
#include "boot/memory_map.h"

#define CP0_COUNT    $9
#define CP0_COMPARE  $11
#define CP0_STATUS   $12
#define CP0_CAUSE    $13
#define CP0_CONFIG   $16
#define CP0_WATCH_LO $18
#define CP0_WATCH_HI $19

#define STATUS_CU0  0x10000000
#define STATUS_MODE 0x1F            // KSU, ERL, EXL and IE

#define CONFIG_K0_BITS       3
#define CONFIG_K0_WRITE_BACK 3

        .set    noreorder           // an indented instruction fills a delay slot
        .set    noat

        .section .startup, "ax"
        .globl  startup
        .type   startup, @function
startup:
        // Clear the first pair of watch registers, and any pending software interrupt.
        mtc0    $zero, CP0_WATCH_LO
        mtc0    $zero, CP0_WATCH_HI
        mtc0    $zero, CP0_CAUSE

        // Kernel mode, interrupts off. The exception vectors stay the firmware's.
        mfc0    $t0, CP0_STATUS
        li      $t1, STATUS_CU0 | STATUS_MODE
        or      $t0, $t1
        xori    $t0, STATUS_MODE
        mtc0    $t0, CP0_STATUS
        ehb

        // Cache kseg0 before the move, which would crawl otherwise.
        mfc0    $t0, CP0_CONFIG
        ins     $t0, $zero, 0, CONFIG_K0_BITS
        ori     $t0, CONFIG_K0_WRITE_BACK
        mtc0    $t0, CP0_CONFIG
        nop                         // no delay slot: a pause while the new mode takes hold

        // Restart the timer. Writing Compare also takes back its interrupt, if one is pending.
        mtc0    $zero, CP0_COUNT
        mtc0    $zero, CP0_COMPARE
        ehb

        // Where are we? The branch leaves the probe point's true address in ra.
        la      $t0, probe_point
        bal     probe_point
         nop
probe_point:
        subu    $t0, $ra, $t0       // delta
        la      $t2, variable_area  // kept: the move and the flush end there, the clearing begins
        li      $t1, LINK_BASE
        beqz    $t0, clear_variables
         addu   $t0, $t1            // run address

        // Move the image. It is the firmware's duty not to let the two places overlap.
1:      lw      $t3, 0($t0)
        addiu   $t1, 4              // between the load and its use, which would stall
        sw      $t3, -4($t1)
        slt     $t3, $t1, $t2
        bnez    $t3, 1b
         addiu  $t0, 4

        // Flush the copy. The link puts both its ends on line boundaries.
        li      $t1, LINK_BASE
2:      beq     $t1, $t2, 3f
         nop
        cache   HIT_WRITEBACK_INVALIDATE_D, 0($t1)
        cache   HIT_INVALIDATE_I, 0($t1)
        b       2b
         addiu  $t1, CACHE_LINE_SIZE
3:      sync

clear_variables:
        addiu   $t1, $t2, VARIABLE_AREA_SIZE
4:      beq     $t2, $t1, 5f
         addiu  $t2, 4
        b       4b
         sw     $zero, -4($t2)

5:      la      $sp, stack_top - ARGUMENT_SAVE_AREA
        la      $t0, boot_sequence
        jr      $t0
         nop
        .size   startup, . - startup
