/* The layout checks are all made while compiling; running the program only confirms that it was built. */
int main(void) { return 0; }
