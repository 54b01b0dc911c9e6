/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Stand-in for the progress display program of feeder jobs.
 *
 * Usage: tessel-progress-display [--log FILE] DATAFILE
 *
 * Follows DATAFILE, where the backend appends one line per finished page
 * ("1", "2", ...) and finally "[END]" twice. Each line is shown on standard
 * output as "pages scanned: N" and, with --log, copied to FILE so that tests
 * can see what the display received. Ends at the first "[END]" line, or after
 * 60 seconds without a complete job.
 */
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *logPath = NULL;
    int i = 1;
    if (argc > 2 && strcmp(argv[1], "--log") == 0) {
        logPath = argv[2];
        i = 3;
    }
    if (i >= argc) {
        fprintf(stderr, "usage: %s [--log FILE] DATAFILE\n", argv[0]);
        return 2;
    }
    FILE *in = fopen(argv[i], "r");
    if (!in)
        return 1;
    FILE *log = logPath ? fopen(logPath, "a") : NULL;
    char line[256];
    size_t used = 0;
    time_t deadline = time(NULL) + 60;
    int done = 0;
    while (!done && time(NULL) < deadline) {
        int c = fgetc(in);
        if (c == EOF) {
            clearerr(in);
            usleep(20000);
            continue;
        }
        if (c != '\n') {
            if (used < sizeof line - 1)
                line[used++] = (char)c;
            continue;
        }
        line[used] = '\0';
        used = 0;
        if (log) {
            fprintf(log, "%s\n", line);
            fflush(log);
        }
        if (strcmp(line, "[END]") == 0)
            done = 1;
        else
            printf("pages scanned: %s\n", line);
    }
    if (log)
        fclose(log);
    fclose(in);
    return done ? 0 : 1;
}
