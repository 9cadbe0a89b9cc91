// capture_options: see capture_options.h.
#include "capture_options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "contact_sheet.h"
#include "sprite_sheet/sprite_sheet.h"

namespace {

// Printed as it stands by -h and --help, with no formatting step, so the numbers in it are plain
// text. The defaults 25 and 1-400 repeat those in Options, 1000000 repeats MAX_FRAME and 400 tiles
// repeats MAX_CONTACT_TILES: a change to one of these has to be made here as well.
const char *const HELP_TEXT = R"(Usage: spiral-capture [OPTION]...

Run the spiral program's own code - its start-up, frame loop, sprite sheet and pattern step -
with no window, no pacing and no console output of its own, and write what its frames show.
Frames count from 1: frame n is the n-th pass of the frame loop, showing the spiral after
n steps.

Output (give at least one):
  --frames LIST          write each listed frame as DIR/frame_NNNN.png (4 digits or more),
                         1280 x 960, exactly as the window shows that frame
  --out DIR              the directory for --frames; made if missing
  --force                replace PNG files that exist already (without it the run stops at
                         the first one, keeping the frames written before it)
  --positions LIST       CSV on standard output, header frame,bullet,x,y and one row per
                         bullet drawn in the listed frames: the integers the rectangle draw
                         received, recorded at the draw
  --state LIST           CSV on standard output, header frame,PhaseFrame,Spread,Rotation and
                         one row per listed frame, the state after that frame's step; floats
                         in the shortest form that reads back to the same value
  --contact-sheet FILE   one PNG of every N-th frame in a grid: each tile is the frame shrunk
                         to 1/4 (every pixel the mean of a 4 x 4 block) over a 20 px strip
                         with its frame number; rows of ceil(sqrt(tiles)) tiles, 4 px apart
                         and 4 px from the edges
  --every N              frames between two tiles (default 25)
  --contact-range A-B    the tiles show frames A, A+N, A+2N, ... up to B (default 1-400)

Input:
  --sheet PATH           run with this sprite sheet (default: data/texture/bullet2.png in the
                         working directory, where the program itself looks). A file that is
                         not a usable PNG is passed on all the same; the frames then show what
                         the program shows without its sheet, and a warning says so.

  -h, --help             show this help and exit

LIST is frame numbers and ranges separated by commas, e.g. 1,301,351-360; frames run from 1
to 1000000. --positions and --state both write to standard output: give one of them per run.
A contact sheet holds at most 400 tiles. Paths are taken relative to the working directory the
tool is started in.

The program runs in a private temporary directory holding a copy of the sheet; the library's
log, Log.txt, is written there and removed with it. A progress bar appears on standard error
when it is a terminal and 100 frames or more are run; a run that succeeds ends with one line
there saying what it wrote.

Exit status: 0 done; 1 a file could not be read or written, an output file exists and --force
was not given, or the program could not start; 2 the command line was not understood.
)";

// getopt_long's codes for the options without a short form, above every character.
enum OptionId {
    // Starting at 256 keeps these codes clear of 'h', ':' and '?', which getopt_long also returns.
    OPT_FRAMES = 256,
    OPT_OUT,
    OPT_FORCE,
    OPT_POSITIONS,
    OPT_STATE,
    OPT_CONTACT_SHEET,
    OPT_EVERY,
    OPT_CONTACT_RANGE,
    OPT_SHEET,
    // One past the last code, not an option: it sizes the seen array in parse_command_line, so new
    // options go above it.
    OPT_END,
};

// With a null flag pointer getopt_long returns the last field, which is how a long name becomes
// its OptionId. --help maps to 'h' so both spellings take one path. The all-null entry marks the
// end of the table for getopt_long and has to stay last.
const option LONG_OPTIONS[] = {
    {"frames", required_argument, nullptr, OPT_FRAMES},
    {"out", required_argument, nullptr, OPT_OUT},
    {"force", no_argument, nullptr, OPT_FORCE},
    {"positions", required_argument, nullptr, OPT_POSITIONS},
    {"state", required_argument, nullptr, OPT_STATE},
    {"contact-sheet", required_argument, nullptr, OPT_CONTACT_SHEET},
    {"every", required_argument, nullptr, OPT_EVERY},
    {"contact-range", required_argument, nullptr, OPT_CONTACT_RANGE},
    {"sheet", required_argument, nullptr, OPT_SHEET},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Callers rely on this not returning: they go on without an else, as if the bad case were gone.
// The message goes to stderr, so standard output carries no part of it.
[[noreturn]] void usage_error(const std::string &message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", TOOL_NAME,
                 message.c_str(), TOOL_NAME);
    std::exit(EXIT_USAGE);
}

const option *find_option(int id) {
    for (const option &entry : LONG_OPTIONS) {
        // The name test skips the closing entry, whose code is 0. getopt_long leaves optopt at 0
        // for an unknown long option, and that must find nothing here.
        if (entry.name != nullptr && entry.val == id) {
            return &entry;
        }
    }
    return nullptr;
}

// "--frames" for a long option's code, "-x" for a character.
std::string option_name(int id) {
    const option *entry = find_option(id);
    return entry != nullptr ? std::string("--") + entry->name
                            : "-" + std::string(1, static_cast<char>(id));
}

//------------------------------------------------------------------------------------
// Frame lists
//------------------------------------------------------------------------------------

// A frame number: decimal digits only, 1..MAX_FRAME. Empty error means it parsed.
std::string parse_frame_number(std::string_view text, int &frame) {
    if (text.empty()) {
        return "a frame number is missing";
    }
    // from_chars alone would take a minus sign and would stop quietly at the first other
    // character, reading "12a" as 12. Checking for digits first means the whole text is the
    // number.
    if (text.find_first_not_of("0123456789") != std::string_view::npos) {
        return "'" + std::string(text) + "' is not a frame number";
    }
    int value = 0;
    const std::from_chars_result read =
        std::from_chars(text.data(), text.data() + text.size(), value);
    // The error code has to be tested before the value: for a number too large for int, from_chars
    // leaves value at 0, which would otherwise be reported as frame 0.
    if (read.ec != std::errc() || value > MAX_FRAME) {
        return "frame " + std::string(text) + " is beyond the last frame this tool runs (" +
               std::to_string(MAX_FRAME) + ")";
    }
    if (value < 1) {
        return "there is no frame 0: frames count from 1";
    }
    // Written only on success; after an error the caller's variable keeps what it had.
    frame = value;
    return "";
}

// "A-B" or "N", the latter meaning N-N.
std::string parse_frame_span(std::string_view item, int &first, int &last) {
    const std::size_t dash = item.find('-');
    // Without a dash, find gives npos and substr takes the whole item, so "5" and the left half of
    // "5-9" are read by the same call.
    std::string error = parse_frame_number(item.substr(0, dash), first);
    if (!error.empty() || dash == std::string_view::npos) {
        last = first;
        return error;
    }
    // Everything after the first dash must be one number: "1-2-3" fails on "2-3", and "5-" fails
    // as a missing number. "5-5" is accepted as a single frame.
    error = parse_frame_number(item.substr(dash + 1), last);
    if (error.empty() && last < first) {
        error = "the range " + std::string(item) + " ends before it starts";
    }
    return error;
}

// "1,301,351-360": items separated by commas, none of them empty.
std::string parse_frame_list(std::string_view text, FrameSet &set) {
    if (text.empty()) {
        return "the frame list is empty";
    }
    // The bound is <= so that a trailing comma is caught: for "1," the second pass starts at 2,
    // the size of the text, and finds an empty item. After a proper last item start is size + 1
    // and the loop ends.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        if (item.empty()) {
            return "'" + std::string(text) + "' has an empty item";
        }
        int first = 0;
        int last = 0;
        std::string error = parse_frame_span(item, first, last);
        if (!error.empty()) {
            return error;
        }
        // One extra flag lets the frame number be the index, with slot 0 unused. From the second
        // item on the size is already right, so this changes nothing and earlier flags stay.
        set.member.resize(MAX_FRAME + 1);
        // The end of the fill is exclusive, hence the + 1. Overlapping or repeated items just set
        // the same flags again.
        std::fill(set.member.begin() + first, set.member.begin() + last + 1, true);
        // Items may come in any order: "351-360,1" leaves last at 360.
        set.last = std::max(set.last, last);
        start = comma + 1;
    }
    return "";
}

// The value of one option, into options. Empty error means it parsed.
std::string parse_value(int id, std::string_view value, Options &options) {
    switch (id) {
    case OPT_FRAMES:
        return parse_frame_list(value, options.frames);
    case OPT_POSITIONS:
        return parse_frame_list(value, options.positions);
    case OPT_STATE:
        return parse_frame_list(value, options.state);
    case OPT_CONTACT_RANGE:
        // parse_frame_span would read a lone "5" as 5-5, so the dash is demanded here first.
        if (value.find('-') == std::string_view::npos) {
            return "'" + std::string(value) + "' is not a range A-B";
        }
        return parse_frame_span(value, options.contact_first, options.contact_last);
    case OPT_EVERY:
        // The frame number parser serves for the interval too, but its messages speak of frames,
        // so they are replaced. It lets no 0 through, which contact_tile_count needs because it
        // divides by this value.
        if (!parse_frame_number(value, options.every).empty()) {
            return "'" + std::string(value) + "' is not a whole number of frames of 1 or more";
        }
        return "";
    default:
        break;
    }
    // Only the options that take a path get this far. An empty path must be refused because
    // parse_command_line later takes an empty out_dir or contact_sheet to mean that the option was
    // not given.
    if (value.empty()) {
        return "the path is empty";
    }
    if (id == OPT_OUT) {
        options.out_dir = value;
    } else if (id == OPT_CONTACT_SHEET) {
        options.contact_sheet = value;
    } else if (id == OPT_SHEET) {
        options.sheet = value;
        options.sheet_given = true;
    }
    return "";
}

} // namespace

// Works in two stages: the loop reads each option by itself and hands its value to parse_value,
// then the checks below it compare options with each other. Those have to wait for the end of the
// loop, since options may come in any order.
Options parse_command_line(int argc, char **argv) {
    Options options;
    options.sheet = SHEET_PATH;
    // Indexed directly by the option's code. 'h', ':' and '?' are dealt with before the array is
    // used.
    bool seen[OPT_END] = {};

    // Our own messages, in the tool's words: getopt_long stays quiet and reports by its result.
    opterr = 0;
    for (;;) {
        // The leading ':' in the short option string makes a missing value come back as ':'
        // instead of '?', so the two mistakes get different messages.
        const int id = getopt_long(argc, argv, ":h", LONG_OPTIONS, nullptr);
        if (id == -1) {
            break;
        }
        if (id == 'h') {
            // Acts at once: mistakes later on the command line are not looked at, while one found
            // earlier has already ended the run.
            std::fputs(HELP_TEXT, stdout);
            std::exit(EXIT_OK);
        }
        if (id == ':') {
            usage_error(option_name(optopt) + " needs a value");
        }
        if (id == '?') {
            const std::string arg = argv[optind - 1];
            const option *known = find_option(optopt);
            // A value attached to a flag, as in --force=1, also comes back as '?', but with optopt
            // set to that flag's code. That tells it apart from an unknown name.
            if (known != nullptr && known->has_arg == no_argument && arg.rfind("--", 0) == 0) {
                usage_error(option_name(optopt) + " takes no value");
            }
            // An unknown short option leaves its character in optopt. For an unknown long one
            // optopt is 0 and the name is cut from the argument: "--fast=3" is reported as
            // '--fast'.
            usage_error("unknown option '" +
                        (optopt != 0 ? option_name(optopt) : arg.substr(0, arg.find('='))) + "'");
        }
        const std::string name = option_name(id);
        if (seen[id]) {
            usage_error(name + " is given more than once");
        }
        seen[id] = true;
        if (id == OPT_FORCE) {
            options.force = true;
            continue;
        }
        // "--frames --out d" is a forgotten value, not a frame list called "--out"; a value
        // that starts with "--" can still be given as --out=--name.
        if (optarg == argv[optind - 1] && std::strncmp(optarg, "--", 2) == 0) {
            // The pointers compared are equal only when the value is an argument of its own; in
            // --out=--name optarg points into the middle of the argument.
            usage_error(name + " needs a value");
        }
        const std::string error = parse_value(id, optarg, options);
        if (!error.empty()) {
            usage_error(name + ": " + error);
        }
    }
    if (optind < argc) {
        usage_error("unexpected argument '" + std::string(argv[optind]) + "'");
    }

    const bool contact = !options.contact_sheet.empty();
    if (options.frames.empty() && options.positions.empty() && options.state.empty() && !contact) {
        usage_error("nothing to do: give --frames, --positions, --state or --contact-sheet");
    }
    if (!options.frames.empty() && options.out_dir.empty()) {
        usage_error("--frames needs --out DIR to say where the PNG files go");
    }
    if (!options.out_dir.empty() && options.frames.empty()) {
        usage_error("--out is only used with --frames");
    }
    if (!options.positions.empty() && !options.state.empty()) {
        usage_error("--positions and --state both write to standard output; give one per run");
    }
    // The values cannot show whether these options were typed, because both have defaults, so the
    // seen flags are asked.
    if ((seen[OPT_EVERY] || seen[OPT_CONTACT_RANGE]) && !contact) {
        usage_error("--every and --contact-range are only used with --contact-sheet");
    }
    // The defaults give (400 - 1) / 25 + 1 = 16 tiles. A range of 1-1000 with --every 2 gives 999
    // / 2 + 1 = 500 and is refused below.
    const int tiles =
        contact_tile_count(options.contact_first, options.contact_last, options.every);
    if (contact && tiles > MAX_CONTACT_TILES) {
        usage_error("the contact sheet would hold " + std::to_string(tiles) + " tiles; at most " +
                    std::to_string(MAX_CONTACT_TILES) +
                    " fit (raise --every or narrow --contact-range)");
    }
    return options;
}
