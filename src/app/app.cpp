// Reserved for the program's wiring shared by main and tests.
