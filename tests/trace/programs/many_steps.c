/* A loop of about 1,200 steps: more than a thousand, fewer than the default bound. */
int main(void) {
    int total = 0;
    for (int i = 0; i < 400; i++) {
        total += i;
        total %= 1000;
    }
    return total > 0 ? 0 : 1; // trace: the return
}
