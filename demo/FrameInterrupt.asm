; The start of every demo program: interrupts in mode 2 through a table whose every
; vector leads to a routine that only enables them again, so that HALT waits for the
; next frame without the ROM; the stack below the program.
TABLE   EQU 0xFE00          ; 257 bytes of 0xFD: every vector leads to HANDLER
HANDLER EQU 0xFDFD

        DI
        LD SP, 0x8000
        LD HL, TABLE
        LD DE, TABLE + 1
        LD BC, 256
        LD (HL), 0xFD
        LDIR
        LD HL, HANDLER
        LD (HL), 0xFB       ; EI
        INC HL
        LD (HL), 0xC9       ; RET
        LD A, TABLE / 256
        LD I, A
        IM 2
