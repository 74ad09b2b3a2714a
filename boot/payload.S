// The packed kernel, as plain data. The build defines PAYLOAD_FILE.

        .section .payload, "a"
        .incbin PAYLOAD_FILE
