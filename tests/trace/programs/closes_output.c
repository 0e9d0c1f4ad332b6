/* Closes its output, then takes a moment before it exits, as a program that
   closes its streams before it returns may. */
#include <stdio.h>
#include <unistd.h>

int main(void) {
    printf("done\n");
    fclose(stdout);
    usleep(300000);
    return 0;
}
