/* A list grown and freed while a timer's signal arrives every millisecond, its handler counting them. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>

struct node {
    int val;
    struct node* next;
};

static volatile sig_atomic_t ticks;

static void tick(int signal_number) {
    (void)signal_number;
    ticks++;
}

int main(void) {
    signal(SIGALRM, tick);
    struct itimerval every = {{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every, NULL);
    struct node* head = NULL;
    for (int i = 0; i < 3; i++) {
        struct node* added = malloc(sizeof *added); /* trace: the malloc */
        if (added == NULL) {
            return 1;
        }
        added->val = i;
        added->next = head;
        head = added;
    }
    while (head != NULL) {
        struct node* rest = head->next;
        free(head);
        head = rest;
    }
    printf("done\n");
    return 0;
}
