; Raster bars: the border changes colour many times a frame, in bands that roll upwards,
; around a screen of thin lines. The program needs nothing of the ROM: its own
; interrupt routine (in interrupt mode 2) starts each frame.
        ORG 0x8000

Start:
        INCLUDE "FrameInterrupt.asm"
        ; the picture: thin white lines down the edges of every character cell, on black
        LD HL, 0x4000
        LD DE, 0x4001
        LD BC, 0x17FF
        LD (HL), 0x81
        LDIR
        LD HL, 0x5800
        LD DE, 0x5801
        LD BC, 0x02FF
        LD (HL), 0x47       ; bright white ink on black
        LDIR
        LD C, 0             ; the frame count
Frame:  EI
        HALT
        LD B, 0             ; bands left: 256
        LD D, C
Band:   LD A, D
        SRL A
        SRL A
        AND 7
        OUT (0xFE), A
        INC D
        LD E, 12            ; a band lasts about one line of the screen
Wait:   DEC E
        JR NZ, Wait
        DJNZ Band
        INC C
        JR Frame

        END Start
