// Quelby: fills a small music player from the user's library.

#include "main/startup.h"

int main() {
#ifdef QUELBY_ALLOW_AUTOMATION
    quelby::run_program(true);
#else
    quelby::run_program(false);
#endif
    return 0;
}
