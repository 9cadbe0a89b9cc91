// capture_options: spiral-capture's command line - what it asks for, how it is read, --help,
// and the exit statuses it promises.
//
// DEPENDENCIES: getopt_long.
#ifndef TOOLS_CAPTURE_OPTIONS_H
#define TOOLS_CAPTURE_OPTIONS_H

#include <filesystem>
#include <string>
#include <vector>

constexpr const char *TOOL_NAME = "spiral-capture";

constexpr int EXIT_OK = 0;
constexpr int EXIT_RUNTIME = 1; // a file could not be read or written, or the run failed
constexpr int EXIT_USAGE = 2;   // the command line was not understood

constexpr int MAX_FRAME = 1000000; // frames; about 20 minutes of stepping at most

// Frame numbers, 1..MAX_FRAME, one flag each: a list such as 1-1000000 is 125 kB.
struct FrameSet {
    std::vector<bool> member; // indexed by frame number; empty while the set is
    int last = 0;             // the highest frame in the set; 0 when it is empty

    bool empty() const { return last == 0; }
    bool contains(int frame) const { return frame <= last && member[frame]; }
};

struct Options {
    FrameSet frames;                     // --frames
    std::filesystem::path out_dir;       // --out
    bool force = false;                  // --force
    FrameSet positions;                  // --positions
    FrameSet state;                      // --state
    std::filesystem::path contact_sheet; // --contact-sheet; empty: none
    int every = 25;                      // --every, frames between two tiles
    int contact_first = 1;               // --contact-range A-B: frame of the first tile
    int contact_last = 400;              // no tile after this frame
    std::filesystem::path sheet;         // --sheet, or the program's own SHEET_PATH
    bool sheet_given = false;            // false: the program's own default path
};

// Read the command line; paths are kept as given. Prints the help and exits EXIT_OK for
// --help; says why on stderr and exits EXIT_USAGE for anything it does not understand.
Options parse_command_line(int argc, char **argv);

#endif // TOOLS_CAPTURE_OPTIONS_H
