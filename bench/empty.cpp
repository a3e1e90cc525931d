// An empty C++ program, linked like the converters: the baseline of the
// start-up time and of the memory a process of ours takes before it does
// anything.
int main() { return 0; }
