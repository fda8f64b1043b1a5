// A program that exists only to carry a version block (1.2.3.4).
int main() { return 0; }
