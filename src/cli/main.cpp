#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "cli/driver.h"

int main(int argc, char** argv) {
    // All messages go to standard output. Should the program be started with
    // descriptor 0, 1 or 2 closed, the first table opened would take that
    // number and messages would be written into the table; /dev/null holds
    // the place instead.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int null_fd = open("/dev/null", O_RDWR);
            if (null_fd >= 0 && null_fd != fd) close(null_fd);  // the lowest free number is fd
        }
    return cli_main(argc, argv);
}
