// The program the test cases' precompiled header is made with (it is built with their flags).
int main() { return 0; }
