/* The practical limit: counts the "@" bytes of files with read() and memchr(). */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    static char buffer[1 << 18]; /* its fastest read size here: 256 KiB stays in the cache */
    unsigned long long count = 0;
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY);
        if (fd < 0) {
            perror(argv[i]);
            return 2;
        }
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) {
            const char* p = buffer;
            const char* end = buffer + got;
            while ((p = memchr(p, '@', (size_t)(end - p))) != NULL) {
                ++count;
                ++p;
            }
        }
        close(fd);
    }
    printf("%llu\n", count);
    return 0;
}
