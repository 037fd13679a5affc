	REPT 2
	nop
