/* A small C host linked against Veskar at build time (no LoadLibrary): the checks a first script
 * makes. Runs in a scratch folder: it writes TRACER.TXT and two BMP files there. Exits 0 when all
 * is as docs/api.md says. */
#include <stdio.h>
#include <string.h>

#include "veskar.h"

static int failures = 0;

static void expect(int ok, const char* what) {
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

int main(void) {
    expect(strcmp(VxVersion(), "1.7") == 0, "VxVersion() is \"1.7\"");
    /* The safe debugging setup: errors go to TRACER.TXT and GetLastErrorMsg, no box waits. */
    expect(SetMessageBoxes(0) == 1, "message boxes are on at load");
    SetDebugMode(2);
    expect(HasChanged(5, 6) == 0, "HasChanged of two empty slots is 0");
    expect(strstr(GetLastErrorMsg(), "HasChanged") != NULL, "GetLastErrorMsg() names the failed call");
    ClearLastError();
    expect(GetLastErrorMsg()[0] == '\0', "ClearLastError() empties it");
    expect(GetLastFileName()[0] == '\0', "GetLastFileName() is empty before any save");
    expect(SnapShot(0, 0, 15, 9, 1) == 1, "SnapShot of a corner of the desktop");
    expect(SaveBMP(1, "host") && strcmp(GetLastFileName(), "host.bmp") == 0, "first save is host.bmp");
    expect(SaveBMP(1, "host") && strcmp(GetLastFileName(), "host2.bmp") == 0, "second save is host2.bmp");
    /* A sample of the trace file for check_trace_file.py: a spot search with its detail lines,
     * ColorCount, whose result ends without a line break, and a whole-area capture. */
    for (int y = 3; y <= 5; ++y)
        for (int x = 3; x <= 5; ++x) VxSetPixel(x, y, 0x123456, 1);
    int n = 9, x = 0, y = 0;
    expect(GenericColorSearch(3, &n, &x, &y, 0x123456, 0, 1) == 1 && x == 4 && y == 4 && n == 9,
           "GenericColorSearch finds the 3 x 3 spot at (4, 4)");
    expect(ColorCount(0x123456, 1, 0) == 9, "ColorCount counts its 9 pixels");
    expect(SnapShot(0, 0, 0, 0, 2) == 1, "SnapShot of the whole desktop");
    printf("%s\n", failures ? "package host: FAILED" : "package host: ok");
    return failures ? 1 : 0;
}
