// spiral-capture: runs the spiral program's own code with no window and writes what its frames
// show - chosen frames as PNG, the bullets' drawn positions or the spiral state as CSV, and a
// labelled contact sheet of the animation.
//
// The program is not re-implemented here: Source.cpp's WinMain, the sprite sheet and the
// pattern are linked unchanged against gamelib's headless backend, whose back buffer is drawn
// by the same software drawing (pixman) as the window's. The backend's hooks do the watching:
//   - the flip hook runs after each presented frame with the flip number, which is the frame
//     number, since the program flips once a pass; the frame and the spiral state are read there;
//   - the rect-draw observer sees every DrawImageRect() call before it draws; the program makes
//     that call only for bullets, so the k-th one of a frame is bullet k (the pattern draws the
//     bullets in index order and all of them are active);
//   - a close request posted in the flip hook of the last frame wanted ends the frame loop at the
//     message pump after it, as the window's close button would, and the program shuts down.
// The program loads its sheet from a path relative to the working directory and the library
// writes Log.txt there, so WinMain runs in a private temporary directory holding a copy of the
// sheet; that directory is removed as soon as the first frame is out. The program's console
// output goes to /dev/null; the CSV goes to a duplicate of the real standard output.
//
// The program runs on the main thread alone, as it always does. PNG frames are encoded from
// copies on worker threads meanwhile, since encoding a frame takes ten times as long as drawing
// it; the contact sheet is built in the flip hook and written at the end.
//
// DEPENDENCIES: the program (Source.cpp, spiral_program), gamelib_memory, libpng, POSIX.
// LEAVES OUT:   keys and window events other than the closing request, pacing (the headless
//               backend has none, so frames come as fast as they are drawn), and the program's
//               console output.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "compat/win32.h"
#include "gamelib_memory.h"
#include "sprite_sheet/sprite_sheet.h"

// The spiral state, defined in pattern.cpp. Nothing of the program reads it, so pattern.h does
// not declare it; this tool only reads it, after each step.
extern float Spread;
extern float Rotation;
extern int PhaseFrame;

namespace {

namespace fs = std::filesystem;

//------------------------------------------------------------------------------------
// Constants
//------------------------------------------------------------------------------------

constexpr const char *TOOL_NAME = "spiral-capture";

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILURE_RUNTIME = 1; // a file could not be read or written, or the run failed
constexpr int EXIT_USAGE = 2;           // the command line was not understood

constexpr int MAX_FRAME = 1000000;         // frames; about 20 minutes of stepping at most
constexpr int SW_SHOWDEFAULT = 10;         // the show command a normally started program gets
constexpr int PROGRESS_MIN_FRAMES = 100;   // frames run before a progress bar is worth showing
constexpr int PROGRESS_BAR_WIDTH = 40;     // characters between the brackets

// zlib's fastest level and no row filter: the frames are long runs of black that deflate
// shrinks well by itself, and every filter tried made the files both slower and larger.
constexpr int PNG_COMPRESSION_LEVEL = 1;
constexpr int MAX_PNG_THREADS = 8;     // encoders; beyond that the frame loop is the limit
constexpr int FRAMES_PER_THREAD = 2;   // frame copies in flight per encoder, 4.9 MB each

// Contact sheet layout: each frame shrunk by CONTACT_SCALE in both directions (every pixel the
// mean of a CONTACT_SCALE x CONTACT_SCALE block), tiles in rows of ceil(sqrt(count)), a gap
// around every tile and a caption strip with the frame number under each.
constexpr int DEFAULT_EVERY = 25;         // frames between two tiles: 1, 26, ..., 301, 326, 351
constexpr int DEFAULT_CONTACT_FIRST = 1;  // frame of the first tile
constexpr int DEFAULT_CONTACT_LAST = 400; // no tile after this frame
constexpr int MAX_CONTACT_TILES = 400;    // tiles; 400 make a 6.5k x 5.3k pixel sheet
constexpr int CONTACT_SCALE = 4;          // frame pixels per tile pixel, each axis
constexpr int CONTACT_GAP = 4;            // px between tiles and around the sheet
constexpr int CAPTION_HEIGHT = 20;        // px under each tile for its frame number
constexpr std::uint32_t CONTACT_BACKGROUND = 0x303030; // 0xRRGGBB, so black frame edges show
constexpr std::uint32_t CAPTION_INK = 0xFFFFFF;        // 0xRRGGBB

// A 5 x 7 bitmap font for the digits, drawn at CAPTION_FONT_SCALE: one row per byte, the
// leftmost pixel in bit 4.
constexpr int GLYPH_WIDTH = 5;        // font pixels
constexpr int GLYPH_HEIGHT = 7;       // font pixels
constexpr int GLYPH_SPACING = 1;      // font pixels between two digits
constexpr int CAPTION_FONT_SCALE = 2; // px per font pixel
constexpr unsigned char DIGIT_GLYPHS[10][GLYPH_HEIGHT] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
};

const char *const HELP_TEXT = R"(Usage: spiral-capture [OPTION]...

Run the spiral program's own code - its start-up, frame loop, sprite sheet and pattern step -
with no window, no pacing and no console output of its own, and write what its frames show.
Frames count from 1: frame n is the n-th pass of the frame loop, showing the spiral after
n steps.

Output (give at least one):
  --frames LIST          write each listed frame as DIR/frame_NNNN.png (4 digits or more),
                         1280 x 960, exactly as the window shows that frame
  --out DIR              the directory for --frames; made if missing
  --force                replace PNG files that exist already (refused without it)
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
when it is a terminal and 100 frames or more are run.

Exit status: 0 done; 1 a file could not be read or written, an output file exists and --force
was not given, or the program could not start; 2 the command line was not understood.
)";

//------------------------------------------------------------------------------------
// Frame lists
//------------------------------------------------------------------------------------

struct FrameSpan {
    int first; // frame number, inclusive
    int last;  // frame number, inclusive, >= first
};

// Frame numbers as sorted, disjoint spans: a list such as 1-1000000 stays two ints.
struct FrameList {
    std::vector<FrameSpan> spans;

    bool empty() const { return spans.empty(); }
    int last() const { return spans.empty() ? 0 : spans.back().last; }

    bool contains(int frame) const {
        auto it = std::upper_bound(spans.begin(), spans.end(), frame,
                                   [](int f, const FrameSpan &span) { return f < span.first; });
        return it != spans.begin() && frame <= std::prev(it)->last;
    }

    long long count() const {
        long long total = 0;
        for (const FrameSpan &span : spans) {
            total += span.last - span.first + 1;
        }
        return total;
    }

    void add(FrameSpan span) {
        spans.push_back(span);
        std::sort(spans.begin(), spans.end(),
                  [](const FrameSpan &a, const FrameSpan &b) { return a.first < b.first; });
        std::vector<FrameSpan> merged;
        for (const FrameSpan &s : spans) {
            if (!merged.empty() && s.first <= merged.back().last + 1) {
                merged.back().last = std::max(merged.back().last, s.last);
            } else {
                merged.push_back(s);
            }
        }
        spans = std::move(merged);
    }
};

// A frame number: decimal digits only, 1..MAX_FRAME. Empty error means it parsed.
std::string parse_frame_number(const std::string &text, int &frame) {
    if (text.empty()) {
        return "a frame number is missing";
    }
    if (text.find_first_not_of("0123456789") != std::string::npos) {
        return "'" + text + "' is not a frame number";
    }
    long long value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        if (value > MAX_FRAME) {
            return "frame " + text + " is beyond the last frame this tool runs (" +
                   std::to_string(MAX_FRAME) + ")";
        }
    }
    if (value < 1) {
        return "there is no frame 0: frames count from 1";
    }
    frame = static_cast<int>(value);
    return "";
}

// A single frame span "A-B" or "N".
std::string parse_frame_span(const std::string &item, FrameSpan &span) {
    const std::size_t dash = item.find('-');
    int first = 0;
    int last = 0;
    std::string error = parse_frame_number(item.substr(0, dash), first);
    if (error.empty() && dash != std::string::npos) {
        error = parse_frame_number(item.substr(dash + 1), last);
    } else {
        last = first;
    }
    if (error.empty() && last < first) {
        error = "the range " + item + " ends before it starts";
    }
    span = {first, last};
    return error;
}

// "1,301,351-360": items separated by commas, none of them empty.
std::string parse_frame_list(const std::string &text, FrameList &list) {
    if (text.empty()) {
        return "the frame list is empty";
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                                : comma - start);
        if (item.empty()) {
            return "'" + text + "' has an empty item";
        }
        FrameSpan span = {};
        std::string error = parse_frame_span(item, span);
        if (!error.empty()) {
            return error;
        }
        list.add(span);
        if (comma == std::string::npos) {
            return "";
        }
        start = comma + 1;
    }
}

//------------------------------------------------------------------------------------
// Command line
//------------------------------------------------------------------------------------

struct Options {
    FrameList frames;        // --frames
    fs::path out_dir;        // --out, absolute
    bool force = false;      // --force
    FrameList positions;     // --positions
    FrameList state;         // --state
    fs::path contact_sheet;  // --contact-sheet, absolute; empty: none
    int every = DEFAULT_EVERY;
    FrameSpan contact_range = {DEFAULT_CONTACT_FIRST, DEFAULT_CONTACT_LAST};
    fs::path sheet;          // --sheet, absolute
    bool sheet_given = false; // false: the program's own default path
};

[[noreturn]] void usage_error(const std::string &message) {
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", TOOL_NAME,
            message.c_str(), TOOL_NAME);
    exit(EXIT_USAGE);
}

[[noreturn]] void runtime_error(const std::string &message) {
    fprintf(stderr, "%s: %s\n", TOOL_NAME, message.c_str());
    exit(EXIT_FAILURE_RUNTIME);
}

// Relative paths name files from where the tool was started, not from the run's private
// directory, so they are fixed before anything changes directory.
fs::path absolute_path(const std::string &text) {
    std::error_code error;
    fs::path path = fs::absolute(text, error);
    if (error) {
        runtime_error("cannot resolve '" + text + "': " + error.message());
    }
    return path.lexically_normal();
}

Options parse_command_line(int argc, char **argv) {
    Options options;
    std::vector<std::string> seen;
    std::string sheet_text = SHEET_PATH;
    std::string out_text;
    std::string contact_text;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            fputs(HELP_TEXT, stdout);
            exit(EXIT_OK);
        }
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            usage_error("unexpected argument '" + arg + "'");
        }
        std::string name = arg;
        std::string value;
        bool has_value = false;
        const std::size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            has_value = true;
        }

        static const char *const FLAGS[] = {"--force"};
        static const char *const VALUED[] = {"--frames", "--out", "--positions", "--state",
                                             "--contact-sheet", "--every", "--contact-range",
                                             "--sheet"};
        const bool is_flag = std::find(std::begin(FLAGS), std::end(FLAGS), name) != std::end(FLAGS);
        const bool is_valued =
            std::find(std::begin(VALUED), std::end(VALUED), name) != std::end(VALUED);
        if (!is_flag && !is_valued) {
            usage_error("unknown option '" + name + "'");
        }
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            usage_error(name + " is given more than once");
        }
        seen.push_back(name);
        if (is_flag) {
            if (has_value) {
                usage_error(name + " takes no value");
            }
            options.force = true;
            continue;
        }
        if (!has_value) {
            // "--frames --out d" is a forgotten value, not a frame list called "--out"; a
            // path that starts with "--" can still be given as --out=--name.
            if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0) {
                usage_error(name + " needs a value");
            }
            value = argv[++i];
        }

        std::string error;
        if (name == "--frames") {
            error = parse_frame_list(value, options.frames);
        } else if (name == "--positions") {
            error = parse_frame_list(value, options.positions);
        } else if (name == "--state") {
            error = parse_frame_list(value, options.state);
        } else if (name == "--contact-range") {
            if (value.find('-') == std::string::npos) {
                error = "'" + value + "' is not a range A-B";
            } else {
                error = parse_frame_span(value, options.contact_range);
            }
        } else if (name == "--every") {
            int every = 0;
            error = parse_frame_number(value, every);
            if (!error.empty()) {
                error = "'" + value + "' is not a whole number of frames of 1 or more";
            }
            options.every = every;
        } else if (value.empty()) {
            error = "the path is empty";
        } else if (name == "--out") {
            out_text = value;
        } else if (name == "--contact-sheet") {
            contact_text = value;
        } else if (name == "--sheet") {
            sheet_text = value;
            options.sheet_given = true;
        }
        if (!error.empty()) {
            usage_error(name + ": " + error);
        }
    }

    const auto given = [&seen](const char *name) {
        return std::find(seen.begin(), seen.end(), name) != seen.end();
    };
    if (options.frames.empty() && options.positions.empty() && options.state.empty() &&
        contact_text.empty()) {
        usage_error("nothing to do: give --frames, --positions, --state or --contact-sheet");
    }
    if (!options.frames.empty() && out_text.empty()) {
        usage_error("--frames needs --out DIR to say where the PNG files go");
    }
    if (!out_text.empty() && options.frames.empty()) {
        usage_error("--out is only used with --frames");
    }
    if (!options.positions.empty() && !options.state.empty()) {
        usage_error("--positions and --state both write to standard output; give one per run");
    }
    if ((given("--every") || given("--contact-range")) && contact_text.empty()) {
        usage_error("--every and --contact-range are only used with --contact-sheet");
    }
    const long long tiles =
        (options.contact_range.last - options.contact_range.first) / options.every + 1;
    if (!contact_text.empty() && tiles > MAX_CONTACT_TILES) {
        usage_error("the contact sheet would hold " + std::to_string(tiles) + " tiles; at most " +
                    std::to_string(MAX_CONTACT_TILES) + " fit (raise --every or narrow --contact-range)");
    }

    options.sheet = absolute_path(sheet_text);
    if (!out_text.empty()) {
        options.out_dir = absolute_path(out_text);
    }
    if (!contact_text.empty()) {
        options.contact_sheet = absolute_path(contact_text);
    }
    return options;
}

//------------------------------------------------------------------------------------
// PNG writing
//------------------------------------------------------------------------------------

struct PngError {
    char message[256]; // libpng's reason, NUL-terminated
};

void png_error_handler(png_structp png, png_const_charp message) {
    auto *error = static_cast<PngError *>(png_get_error_ptr(png));
    snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

void png_warning_handler(png_structp png, png_const_charp message) {
    (void)png;
    (void)message;
}

// libpng reports errors by longjmp, so this frame holds only trivially destructible locals.
// pixels: height rows of width 0x00RRGGBB words, stride words apart. Returns false and sets
// error->message on failure.
bool write_png_stream(FILE *file, const std::uint32_t *pixels, int width, int height,
                      int stride, PngError *error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, error, png_error_handler, png_warning_handler);
    if (png == nullptr) {
        snprintf(error->message, sizeof error->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        snprintf(error->message, sizeof error->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, PNG_COMPRESSION_LEVEL);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    // The words go in as they lie in memory: libpng drops the unused top byte and, on a
    // little-endian machine, swaps B, G, R back into R, G, B. No row is copied.
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < height; ++y) {
        png_write_row(png, reinterpret_cast<png_const_bytep>(pixels + static_cast<std::size_t>(y) * stride));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Write the picture to path, replacing what is there. Empty result on success, else why not.
std::string write_png(const fs::path &path, const std::uint32_t *pixels, int width, int height,
                      int stride) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return "cannot write " + path.string() + ": " + strerror(errno);
    }
    PngError error = {};
    const bool written = write_png_stream(file, pixels, width, height, stride, &error);
    const int saved_errno = errno;
    const bool closed = fclose(file) == 0;
    if (!written || !closed) {
        (void)remove(path.c_str());
        return "cannot write " + path.string() + ": " +
               (written ? strerror(saved_errno) : error.message);
    }
    return "";
}

fs::path frame_file(const fs::path &dir, int frame) {
    char name[32] = {};
    snprintf(name, sizeof name, "frame_%04d.png", frame);
    return dir / name;
}

// Frames are encoded on worker threads while the program draws the next ones: encoding takes
// ten times as long as a frame's pass. The program itself stays on the main thread; the
// workers only ever see copies of presented frames. A fixed set of frame buffers bounds the
// memory, and the flip hook waits for a free one when the encoders fall behind.
class PngWriterPool {
public:
    ~PngWriterPool() { (void)finish(); }

    void start(int width, int height) {
        width_ = width;
        height_ = height;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const int threads = std::min(MAX_PNG_THREADS, static_cast<int>(cores));
        buffers_.resize(static_cast<std::size_t>(threads * FRAMES_PER_THREAD));
        for (std::size_t i = 0; i < buffers_.size(); ++i) {
            buffers_[i].assign(static_cast<std::size_t>(width) * height, 0);
            free_.push_back(i);
        }
        for (int i = 0; i < threads; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }

    bool started() const { return !workers_.empty(); }

    // Copy the frame and queue it for writing to path.
    void submit(const fs::path &path, const std::uint32_t *pixels) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty(); });
        const std::size_t buffer = free_.back();
        free_.pop_back();
        lock.unlock();
        std::copy(pixels, pixels + buffers_[buffer].size(), buffers_[buffer].begin());
        lock.lock();
        jobs_.push_back({path, buffer});
        changed_.notify_all();
    }

    // The first write that failed, or empty.
    std::string error() {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

    // Write everything queued and stop the workers. Returns error().
    std::string finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            changed_.notify_all();
        }
        for (std::thread &worker : workers_) {
            worker.join();
        }
        workers_.clear();
        return error();
    }

private:
    struct Job {
        fs::path path;
        std::size_t buffer; // index into buffers_
    };

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            Job job = jobs_.front();
            jobs_.pop_front();
            const bool skip = !error_.empty();
            lock.unlock();
            std::string failure;
            if (!skip) {
                failure = write_png(job.path, buffers_[job.buffer].data(), width_, height_, width_);
            }
            lock.lock();
            if (error_.empty()) {
                error_ = failure;
            }
            free_.push_back(job.buffer);
            changed_.notify_all();
        }
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<std::vector<std::uint32_t>> buffers_; // frame copies, 0x00RRGGBB
    std::vector<std::size_t> free_;                   // buffers not in a job
    std::deque<Job> jobs_;                            // oldest first
    bool closing_ = false;
    std::string error_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
};

//------------------------------------------------------------------------------------
// Contact sheet
//------------------------------------------------------------------------------------

struct ContactSheet {
    std::vector<int> frames;        // one per tile, in order
    int columns = 0;                // tiles per row
    int tile_width = 0;             // px
    int tile_height = 0;            // px, without the caption
    int width = 0;                  // px, whole sheet
    int height = 0;                 // px
    std::vector<std::uint32_t> pixels; // width x height, 0x00RRGGBB

    void plan(const Options &options) {
        for (int f = options.contact_range.first; f <= options.contact_range.last;
             f += options.every) {
            frames.push_back(f);
            if (f > MAX_FRAME - options.every) {
                break;
            }
        }
    }

    int tile_index(int frame) const {
        auto it = std::lower_bound(frames.begin(), frames.end(), frame);
        return it != frames.end() && *it == frame ? static_cast<int>(it - frames.begin()) : -1;
    }

    // The frame size is known once the program has presented its first frame.
    void lay_out(int frame_width, int frame_height) {
        const int count = static_cast<int>(frames.size());
        columns = 1;
        while (columns * columns < count) {
            ++columns;
        }
        const int rows = (count + columns - 1) / columns;
        tile_width = frame_width / CONTACT_SCALE;
        tile_height = frame_height / CONTACT_SCALE;
        width = CONTACT_GAP + columns * (tile_width + CONTACT_GAP);
        height = CONTACT_GAP + rows * (tile_height + CAPTION_HEIGHT + CONTACT_GAP);
        pixels.assign(static_cast<std::size_t>(width) * height, CONTACT_BACKGROUND);
    }

    void tile_origin(int index, int &x, int &y) const {
        x = CONTACT_GAP + (index % columns) * (tile_width + CONTACT_GAP);
        y = CONTACT_GAP + (index / columns) * (tile_height + CAPTION_HEIGHT + CONTACT_GAP);
    }

    // Box filter: each tile pixel is the rounded mean of its block, channel by channel.
    void add_tile(int index, const std::uint32_t *frame, int frame_width) {
        int left = 0;
        int top = 0;
        tile_origin(index, left, top);
        constexpr int BLOCK = CONTACT_SCALE * CONTACT_SCALE;
        for (int ty = 0; ty < tile_height; ++ty) {
            for (int tx = 0; tx < tile_width; ++tx) {
                std::uint32_t r = 0;
                std::uint32_t g = 0;
                std::uint32_t b = 0;
                for (int dy = 0; dy < CONTACT_SCALE; ++dy) {
                    const std::uint32_t *row =
                        frame + static_cast<std::size_t>(ty * CONTACT_SCALE + dy) * frame_width +
                        tx * CONTACT_SCALE;
                    for (int dx = 0; dx < CONTACT_SCALE; ++dx) {
                        r += (row[dx] >> 16) & 0xFF;
                        g += (row[dx] >> 8) & 0xFF;
                        b += row[dx] & 0xFF;
                    }
                }
                r = (r + BLOCK / 2) / BLOCK;
                g = (g + BLOCK / 2) / BLOCK;
                b = (b + BLOCK / 2) / BLOCK;
                pixels[static_cast<std::size_t>(top + ty) * width + left + tx] = (r << 16) | (g << 8) | b;
            }
        }
        draw_caption(index);
    }

    // The frame number, centred in the strip under the tile.
    void draw_caption(int index) {
        int left = 0;
        int top = 0;
        tile_origin(index, left, top);
        const std::string digits = std::to_string(frames[static_cast<std::size_t>(index)]);
        const int advance = (GLYPH_WIDTH + GLYPH_SPACING) * CAPTION_FONT_SCALE;
        const int text_width = static_cast<int>(digits.size()) * advance - GLYPH_SPACING * CAPTION_FONT_SCALE;
        int x = left + (tile_width - text_width) / 2;
        const int y = top + tile_height + (CAPTION_HEIGHT - GLYPH_HEIGHT * CAPTION_FONT_SCALE) / 2;
        for (char c : digits) {
            const unsigned char *glyph = DIGIT_GLYPHS[c - '0'];
            for (int gy = 0; gy < GLYPH_HEIGHT * CAPTION_FONT_SCALE; ++gy) {
                for (int gx = 0; gx < GLYPH_WIDTH * CAPTION_FONT_SCALE; ++gx) {
                    const int bit = GLYPH_WIDTH - 1 - gx / CAPTION_FONT_SCALE;
                    if ((glyph[gy / CAPTION_FONT_SCALE] >> bit) & 1) {
                        pixels[static_cast<std::size_t>(y + gy) * width + x + gx] = CAPTION_INK;
                    }
                }
            }
            x += advance;
        }
    }
};

//------------------------------------------------------------------------------------
// Output checks, before anything runs
//------------------------------------------------------------------------------------

// Make the directory (and its parents) and prove a file can be made in it, so that a bad
// directory fails at once rather than after the run.
void require_writable_dir(const fs::path &dir) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) {
        runtime_error("cannot make directory " + dir.string() + ": " + error.message());
    }
    if (!fs::is_directory(dir, error)) {
        runtime_error(dir.string() + " is not a directory");
    }
    std::string probe = (dir / ".spiral-capture-probe-XXXXXX").string();
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        runtime_error("cannot write in " + dir.string() + ": " + strerror(errno));
    }
    close(fd);
    (void)unlink(probe.c_str());
}

void refuse_existing(const std::vector<fs::path> &paths) {
    std::vector<fs::path> existing;
    for (const fs::path &path : paths) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(path, error))) {
            existing.push_back(path);
        }
    }
    if (existing.empty()) {
        return;
    }
    std::string message = existing.front().string() + " exists";
    if (existing.size() > 1) {
        message += " (and " + std::to_string(existing.size() - 1) + " more output files)";
    }
    runtime_error(message + "; give --force to replace");
}

void check_outputs(const Options &options) {
    std::vector<fs::path> outputs;
    if (!options.frames.empty()) {
        require_writable_dir(options.out_dir);
        for (const FrameSpan &span : options.frames.spans) {
            for (int f = span.first; f <= span.last; ++f) {
                outputs.push_back(frame_file(options.out_dir, f));
            }
        }
    }
    if (!options.contact_sheet.empty()) {
        std::error_code error;
        if (fs::is_directory(options.contact_sheet, error)) {
            runtime_error(options.contact_sheet.string() + " is a directory");
        }
        const fs::path parent = options.contact_sheet.parent_path();
        if (!fs::is_directory(parent, error)) {
            runtime_error("cannot write " + options.contact_sheet.string() + ": no directory " +
                          parent.string());
        }
        require_writable_dir(parent);
        outputs.push_back(options.contact_sheet);
    }
    if (!options.force) {
        refuse_existing(outputs);
    }
}

std::string read_file(const fs::path &path, std::vector<char> &bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "cannot read " + path.string() + ": " + strerror(errno);
    }
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
        return "cannot read " + path.string();
    }
    return "";
}

//------------------------------------------------------------------------------------
// The run
//------------------------------------------------------------------------------------

struct Run {
    const Options *options = nullptr;
    ContactSheet contact;
    int last_frame = 0;       // the frame after which the program is asked to close
    int frames_seen = 0;      // frames presented so far
    int draws_in_frame = 0;   // rectangle draws of the frame being drawn
    FILE *csv = nullptr;      // the real standard output
    fs::path private_dir;     // the program's working directory; removed after frame 1
    bool sheet_loaded = true; // false: the program's sheet load failed
    PngWriterPool writer;     // --frames output
    std::string error;        // the first failure inside a hook; the run stops at it
    bool progress = false;    // draw a progress bar on stderr
    int progress_shown = -1;  // last bar length drawn, in characters
};

Run g_run;

void show_progress(int frame) {
    const int filled = static_cast<int>(static_cast<long long>(frame) * PROGRESS_BAR_WIDTH / g_run.last_frame);
    if (filled == g_run.progress_shown && frame != g_run.last_frame) {
        return;
    }
    g_run.progress_shown = filled;
    char bar[PROGRESS_BAR_WIDTH + 1] = {};
    for (int i = 0; i < PROGRESS_BAR_WIDTH; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    fprintf(stderr, "\r%s: [%s] frame %d of %d", TOOL_NAME, bar, frame, g_run.last_frame);
    fflush(stderr);
}

void stop_run(const std::string &why) {
    if (g_run.error.empty()) {
        g_run.error = why;
    }
    gamelib::memory::post(gamelib::memory::Event::CloseRequest);
}

void on_rect_draw(const gamelib::memory::RectDraw &draw) {
    const int frame = g_run.frames_seen + 1; // a frame is drawn before its flip
    const int bullet = g_run.draws_in_frame++;
    if (g_run.options->positions.contains(frame)) {
        fprintf(g_run.csv, "%d,%d,%d,%d\n", frame, bullet, draw.x, draw.y);
    }
}

void write_state_row(int frame) {
    char spread[32] = {};
    char rotation[32] = {};
    // std::to_chars without a precision gives the shortest text that reads back as the same float.
    *std::to_chars(spread, spread + sizeof spread - 1, Spread).ptr = '\0';
    *std::to_chars(rotation, rotation + sizeof rotation - 1, Rotation).ptr = '\0';
    fprintf(g_run.csv, "%d,%d,%s,%s\n", frame, PhaseFrame, spread, rotation);
}

void on_flip(int frame) {
    const Options &options = *g_run.options;
    g_run.frames_seen = frame;
    g_run.draws_in_frame = 0;
    if (frame == 1) {
        // The sheet is loaded and nothing else is read from the directory, so the run leaves
        // nothing behind even if it is interrupted. The library keeps its log file open.
        g_run.sheet_loaded = SheetHandle >= 0;
        std::error_code ignored;
        fs::remove_all(g_run.private_dir, ignored);
    }
    if (!g_run.error.empty()) {
        return;
    }
    const std::uint32_t *pixels = gamelib::memory::presented_frame();
    const int width = gamelib::memory::width();
    const int height = gamelib::memory::height();

    if (options.state.contains(frame)) {
        write_state_row(frame);
    }
    if (options.frames.contains(frame)) {
        if (!g_run.writer.started()) {
            g_run.writer.start(width, height);
        }
        std::string error = g_run.writer.error();
        if (!error.empty()) {
            stop_run(error);
            return;
        }
        g_run.writer.submit(frame_file(options.out_dir, frame), pixels);
    }
    if (!g_run.contact.frames.empty()) {
        if (g_run.contact.pixels.empty()) {
            g_run.contact.lay_out(width, height);
        }
        const int tile = g_run.contact.tile_index(frame);
        if (tile >= 0) {
            g_run.contact.add_tile(tile, pixels, width);
        }
    }
    if (g_run.progress) {
        show_progress(frame);
    }
    if (frame >= g_run.last_frame) {
        gamelib::memory::post(gamelib::memory::Event::CloseRequest);
    }
}

// Everything the library logged, for a run whose start-up failed.
std::string read_log(const fs::path &dir) {
    std::vector<char> bytes;
    if (!read_file(dir / "Log.txt", bytes).empty()) {
        return "";
    }
    return std::string(bytes.begin(), bytes.end());
}

// Run WinMain to the last frame wanted. Returns WinMain's result.
int run_program(const Options &options) {
    std::vector<char> sheet;
    std::string error = read_file(options.sheet, sheet);
    if (!error.empty()) {
        if (!options.sheet_given) {
            error += " (run from the repository root, or give --sheet PATH)";
        }
        runtime_error(error);
    }

    std::string dir_template = (fs::temp_directory_path() / "spiral-capture.XXXXXX").string();
    if (mkdtemp(dir_template.data()) == nullptr) {
        runtime_error("cannot make a temporary directory: " + std::string(strerror(errno)));
    }
    g_run.private_dir = dir_template;
    std::error_code fs_error;
    const fs::path sheet_copy = g_run.private_dir / SHEET_PATH;
    fs::create_directories(sheet_copy.parent_path(), fs_error);
    {
        std::ofstream out(sheet_copy, std::ios::binary);
        out.write(sheet.data(), static_cast<std::streamsize>(sheet.size()));
        if (fs_error || !out) {
            fs::remove_all(g_run.private_dir, fs_error);
            runtime_error("cannot copy the sheet into " + g_run.private_dir.string());
        }
    }

    // The program's console output must not mix with the CSV: its stdout becomes /dev/null
    // and the CSV goes to a copy of the real one.
    fflush(stdout);
    const int saved_stdout = dup(STDOUT_FILENO);
    const int real_stdout = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_stdout < 0 || real_stdout < 0 || null_fd < 0 || home < 0) {
        fs::remove_all(g_run.private_dir, fs_error);
        runtime_error(std::string("cannot set up the program's streams: ") + strerror(errno));
    }
    g_run.csv = fdopen(real_stdout, "w");
    if (!options.positions.empty()) {
        fputs("frame,bullet,x,y\n", g_run.csv);
    }
    if (!options.state.empty()) {
        fputs("frame,PhaseFrame,Spread,Rotation\n", g_run.csv);
    }

    gamelib::memory::reset();
    gamelib::memory::set_flip_hook(on_flip);
    gamelib::memory::set_rect_draw_observer(on_rect_draw);

    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
    if (chdir(g_run.private_dir.c_str()) != 0) {
        fs::remove_all(g_run.private_dir, fs_error);
        runtime_error("cannot enter " + g_run.private_dir.string() + ": " + strerror(errno));
    }
    char command_line[1] = {'\0'};
    const int status = WinMain(nullptr, nullptr, command_line, SW_SHOWDEFAULT);
    fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    (void)fchdir(home);
    close(home);
    gamelib::memory::reset();

    if (status != 0) {
        const std::string log = read_log(g_run.private_dir);
        fs::remove_all(g_run.private_dir, fs_error);
        runtime_error("the program could not start (WinMain returned " + std::to_string(status) +
                      ")" + (log.empty() ? std::string() : "; the library's log:\n" + log));
    }
    fs::remove_all(g_run.private_dir, fs_error);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    const Options options = parse_command_line(argc, argv);
    check_outputs(options);

    g_run.options = &options;
    g_run.last_frame = std::max({options.frames.last(), options.positions.last(), options.state.last()});
    if (!options.contact_sheet.empty()) {
        g_run.contact.plan(options);
        g_run.last_frame = std::max(g_run.last_frame, g_run.contact.frames.back());
    }
    g_run.progress = isatty(STDERR_FILENO) != 0 && g_run.last_frame >= PROGRESS_MIN_FRAMES;

    (void)run_program(options);
    const std::string write_error = g_run.writer.finish();
    if (g_run.error.empty()) {
        g_run.error = write_error;
    }

    if (g_run.progress) {
        fputs("\r\033[K", stderr);
    }
    const bool csv_ok = fflush(g_run.csv) == 0 && ferror(g_run.csv) == 0;
    if (!g_run.error.empty()) {
        runtime_error(g_run.error);
    }
    if (g_run.frames_seen < g_run.last_frame) {
        runtime_error("the program stopped after frame " + std::to_string(g_run.frames_seen) +
                      " of " + std::to_string(g_run.last_frame));
    }
    if (!csv_ok) {
        runtime_error(std::string("cannot write to standard output: ") + strerror(errno));
    }
    if (!options.contact_sheet.empty()) {
        const ContactSheet &contact = g_run.contact;
        std::string error = write_png(options.contact_sheet, contact.pixels.data(), contact.width,
                                      contact.height, contact.width);
        if (!error.empty()) {
            runtime_error(error);
        }
    }
    if (!g_run.sheet_loaded) {
        fprintf(stderr,
                "%s: warning: the program could not load %s as its sprite sheet; its frames "
                "show no sheet and no bullets, as the program's own would\n",
                TOOL_NAME, options.sheet.c_str());
    }
    return EXIT_OK;
}
