/* Prints the version that libtiller gives at run time and the one its header gives at compile time. */
#include <stdio.h>
#include <tiller.h>

int main(void) {
    printf("tiller_version %s\n", tiller_version());
    printf("tiller.h %d.%d.%d\n", TILLER_VERSION_MAJOR, TILLER_VERSION_MINOR, TILLER_VERSION_PATCH);
    return 0;
}
