; Rolling rainbow: bars of colour slide across the screen, one step a frame, over a
; blue border. The program needs nothing of the ROM: its own interrupt routine (in
; interrupt mode 2) wakes it once a frame.
        ORG 0x8000

ATTRS   EQU 0x5800

Start:
        INCLUDE "FrameInterrupt.asm"
        LD A, 1             ; blue
        OUT (0xFE), A
        ; the bitmap: every cell's left half ink, right half paper
        LD HL, 0x4000
        LD DE, 0x4001
        LD BC, 0x17FF
        LD (HL), 0xF0
        LDIR
        LD C, 0             ; the frame count
Frame:  EI
        HALT
        LD HL, ATTRS
        LD D, 24            ; rows left
Row:    LD A, D
        ADD A, C
        LD E, A             ; the row's start colour
        LD B, 32            ; columns left
Cell:   LD A, E
        ADD A, B
        SRL A
        SRL A
        AND 7
        LD (HL), A          ; ink
        RLCA
        RLCA
        RLCA
        OR (HL)
        XOR 0x07            ; ink: the opposite colour of the paper
        OR 0x40             ; bright
        LD (HL), A
        INC HL
        DJNZ Cell
        DEC D
        JR NZ, Row
        INC C
        JR Frame

        END Start
