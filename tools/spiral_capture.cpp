// spiral-capture: runs the spiral program's own code with no window and writes what its frames
// show - chosen frames as PNG, the bullets' drawn positions or the spiral state as CSV, and a
// labelled contact sheet of the animation. `spiral-capture --help` tells the options.
//
// The program is not re-implemented here: Source.cpp's WinMain, the sprite sheet and the
// pattern are linked unchanged against gamelib's headless backend (gamelib_memory.h), whose
// back buffer is drawn by the same software drawing (pixman) as the window's. Its hooks do the
// watching:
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
// The program runs on the main thread alone, as it always does; PNG frames are encoded from
// copies on other threads meanwhile (FrameEncoder). The contact sheet is built in the flip
// hook and written at the end.
//
// Files: capture_options.cpp reads the command line, contact_sheet.cpp draws the contact
// sheet, png_writer.cpp writes every PNG.
//
// DEPENDENCIES: the program (Source.cpp, spiral_program), gamelib_memory, libpng, POSIX.
// LEAVES OUT:   keys and window events other than the closing request, pacing (the headless
//               backend has none, so frames come as fast as they are drawn), and the program's
//               console output.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "capture_options.h"
#include "compat/win32.h"
#include "contact_sheet.h"
#include "gamelib_memory.h"
#include "png_writer.h"
#include "sprite_sheet/sprite_sheet.h"

// The spiral state, defined in pattern.cpp. Nothing of the program reads it, so pattern.h does
// not declare it; this tool only reads it, after each step.
extern float Spread;
extern float Rotation;
extern int PhaseFrame;

namespace {

namespace fs = std::filesystem;

constexpr int SW_SHOWDEFAULT = 10;       // the show command a normally started program gets
constexpr int PROGRESS_MIN_FRAMES = 100; // frames run before a progress bar is worth showing
constexpr int PROGRESS_BAR_WIDTH = 40;   // characters between the brackets

// zlib's fastest level and no row filter: the frames are long runs of black that deflate
// shrinks well by itself, and every filter tried made the files both slower and larger.
constexpr PngEncoding FRAME_ENCODING = {1, PngFilter::None};
constexpr std::size_t FRAMES_IN_FLIGHT = 16; // frames encoded at once, a 4.9 MB copy each

//------------------------------------------------------------------------------------
// Output files
//------------------------------------------------------------------------------------

// Remove an output that could not be written, if it is a plain file: never a device, a pipe
// or a link to one, such as /dev/stdout, that --force let the run write into.
void remove_partial(const fs::path &path) {
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(path, ignored))) {
        fs::remove(path, ignored);
    }
}

// Open a PNG to write; one that exists is replaced only if `replace`. Empty result on
// success, else why not.
std::string create_output(const fs::path &path, bool replace, std::FILE *&file) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST) {
        return path.string() +
               (fs::is_directory(path) ? " is a directory" : " exists; give --force to replace");
    }
    if (fd < 0) {
        return "cannot write " + path.string() + ": " + std::strerror(errno);
    }
    file = fdopen(fd, "wb");
    if (file == nullptr) {
        const std::string error = "cannot write " + path.string() + ": " + std::strerror(errno);
        close(fd);
        remove_partial(path);
        return error;
    }
    return "";
}

// Write a picture of 0x00RRGGBB words to an open file and close it; a file that could not be
// written is removed. Empty result on success, else why not.
std::string write_picture(std::FILE *file, const fs::path &path, const std::uint32_t *pixels,
                          int width, int height) {
    const std::size_t stride = static_cast<std::size_t>(width) * sizeof *pixels; // bytes
    const std::string error =
        write_png(file, {pixels, PngLayout::Xrgb, width, height, stride}, FRAME_ENCODING);
    if (error.empty()) {
        return "";
    }
    remove_partial(path);
    return "cannot write " + path.string() + ": " + error;
}

fs::path frame_file(const fs::path &dir, int frame) {
    char name[32] = {};
    std::snprintf(name, sizeof name, "frame_%04d.png", frame);
    return dir / name;
}

// Encoding a frame takes about ten times as long as drawing it, so frames are encoded on other
// threads while the program draws the next ones. Each job owns a copy of its frame; at most
// FRAMES_IN_FLIGHT are under way, and the flip hook waits for the oldest when that many are.
class FrameEncoder {
public:
    // Wait until another frame may start. The first failed write so far, or "".
    std::string wait_for_room() {
        while (in_flight_.size() >= FRAMES_IN_FLIGHT) {
            collect_oldest();
        }
        return error_;
    }

    // Encode a copy of the frame into the open `file` on another thread.
    void start(std::FILE *file, const fs::path &path, const std::uint32_t *pixels, int width,
               int height) {
        std::vector<std::uint32_t> copy(pixels, pixels + static_cast<std::size_t>(width) * height);
        in_flight_.push_back(std::async(std::launch::async, [=, copy = std::move(copy)] {
            return write_picture(file, path, copy.data(), width, height);
        }));
    }

    // Wait for every frame started. The first failed write, or "".
    std::string finish() {
        while (!in_flight_.empty()) {
            collect_oldest();
        }
        return error_;
    }

private:
    void collect_oldest() {
        const std::string error = in_flight_.front().get();
        in_flight_.pop_front();
        if (error_.empty()) {
            error_ = error;
        }
    }

    std::deque<std::future<std::string>> in_flight_; // oldest first
    std::string error_;                              // the first failed write
};

//------------------------------------------------------------------------------------
// The run
//------------------------------------------------------------------------------------

struct Run {
    const Options *options = nullptr;
    ContactSheet contact;
    std::FILE *contact_file = nullptr; // opened before the run, written after it
    fs::path remove_on_failure;        // the contact sheet, while it is not written yet
    int last_frame = 0;                // the frame after which the program is asked to close
    int frames_seen = 0;               // frames presented so far
    int draws_in_frame = 0;            // rectangle draws of the frame being drawn
    int frames_written = 0;            // PNG frames started
    long long csv_rows = 0;            // rows written under the header
    std::FILE *csv = nullptr;          // the real standard output
    fs::path private_dir;              // the program's working directory; removed after frame 1
    bool sheet_loaded = true;          // false: the program's sheet load failed
    FrameEncoder encoder;              // --frames output
    std::string error;                 // the first failure inside a hook; the run stops at it
    bool progress = false;             // draw a progress bar on stderr
    int progress_shown = -1;           // last bar length drawn, in characters
};

Run g_run;

void remove_private_dir() {
    std::error_code ignored;
    if (!g_run.private_dir.empty()) {
        fs::remove_all(g_run.private_dir, ignored);
        g_run.private_dir.clear();
    }
}

// Say why, leave nothing of this run behind but the frames already written, and exit.
[[noreturn]] void fail(const std::string &message) {
    remove_private_dir();
    if (!g_run.remove_on_failure.empty()) {
        remove_partial(g_run.remove_on_failure);
    }
    std::fprintf(stderr, "%s: %s\n", TOOL_NAME, message.c_str());
    std::exit(EXIT_RUNTIME);
}

// Relative paths name files from where the tool was started, not from the run's private
// directory, so they are fixed before anything changes directory.
fs::path absolute_path(const fs::path &path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) {
        fail("cannot resolve '" + path.string() + "': " + error.message());
    }
    return absolute.lexically_normal();
}

void show_progress(int frame) {
    const int filled =
        static_cast<int>(static_cast<long long>(frame) * PROGRESS_BAR_WIDTH / g_run.last_frame);
    if (filled == g_run.progress_shown && frame != g_run.last_frame) {
        return;
    }
    g_run.progress_shown = filled;
    char bar[PROGRESS_BAR_WIDTH + 1] = {};
    for (int i = 0; i < PROGRESS_BAR_WIDTH; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    std::fprintf(stderr, "\r%s: [%s] frame %d of %d", TOOL_NAME, bar, frame, g_run.last_frame);
    std::fflush(stderr);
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
        std::fprintf(g_run.csv, "%d,%d,%d,%d\n", frame, bullet, draw.x, draw.y);
        ++g_run.csv_rows;
    }
}

void write_state_row(int frame) {
    char spread[32] = {};
    char rotation[32] = {};
    // std::to_chars without a precision gives the shortest text that reads back as the same float.
    *std::to_chars(spread, spread + sizeof spread - 1, Spread).ptr = '\0';
    *std::to_chars(rotation, rotation + sizeof rotation - 1, Rotation).ptr = '\0';
    std::fprintf(g_run.csv, "%d,%d,%s,%s\n", frame, PhaseFrame, spread, rotation);
    ++g_run.csv_rows;
}

void write_frame(int frame, const std::uint32_t *pixels, int width, int height) {
    const fs::path path = frame_file(g_run.options->out_dir, frame);
    std::FILE *file = nullptr;
    std::string error = g_run.encoder.wait_for_room();
    if (error.empty()) {
        error = create_output(path, g_run.options->force, file);
    }
    if (!error.empty()) {
        stop_run(error);
        return;
    }
    g_run.encoder.start(file, path, pixels, width, height);
    ++g_run.frames_written;
}

void on_flip(int frame) {
    const Options &options = *g_run.options;
    g_run.frames_seen = frame;
    g_run.draws_in_frame = 0;
    if (frame == 1) {
        // The sheet is loaded and nothing else is read from the directory, so the run leaves
        // nothing behind even if it is interrupted. The library keeps its log file open.
        g_run.sheet_loaded = SheetHandle >= 0;
        remove_private_dir();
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
        write_frame(frame, pixels, width, height);
    }
    if (g_run.contact_file != nullptr) {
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
    std::ostringstream text;
    std::ifstream log(dir / "Log.txt");
    if (log) {
        text << log.rdbuf();
    }
    return text.str();
}

// Run WinMain in a private directory holding a copy of the sheet, to the last frame wanted.
void run_program(const Options &options) {
    std::string dir_template = (fs::temp_directory_path() / "spiral-capture.XXXXXX").string();
    if (mkdtemp(dir_template.data()) == nullptr) {
        fail("cannot make a temporary directory: " + std::string(std::strerror(errno)));
    }
    g_run.private_dir = dir_template;
    const fs::path sheet_copy = g_run.private_dir / SHEET_PATH;
    std::error_code error;
    fs::create_directories(sheet_copy.parent_path(), error);
    if (!error) {
        fs::copy_file(options.sheet, sheet_copy, error);
    }
    if (error) {
        fail("cannot read " + options.sheet.string() + ": " + error.message() +
             (options.sheet_given ? "" : " (run from the repository root, or give --sheet PATH)"));
    }

    // The program's console output must not mix with the CSV: its stdout becomes /dev/null
    // and the CSV goes to a copy of the real one.
    std::fflush(stdout);
    const int saved_stdout = dup(STDOUT_FILENO);
    const int real_stdout = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_stdout < 0 || real_stdout < 0 || null_fd < 0 || home < 0) {
        fail(std::string("cannot set up the program's streams: ") + std::strerror(errno));
    }
    g_run.csv = fdopen(real_stdout, "w");
    if (!options.positions.empty()) {
        std::fputs("frame,bullet,x,y\n", g_run.csv);
    }
    if (!options.state.empty()) {
        std::fputs("frame,PhaseFrame,Spread,Rotation\n", g_run.csv);
    }

    gamelib::memory::reset();
    gamelib::memory::set_flip_hook(on_flip);
    gamelib::memory::set_rect_draw_observer(on_rect_draw);

    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
    if (chdir(g_run.private_dir.c_str()) != 0) {
        fail("cannot enter " + g_run.private_dir.string() + ": " + std::strerror(errno));
    }
    char command_line[1] = {'\0'};
    const int status = WinMain(nullptr, nullptr, command_line, SW_SHOWDEFAULT);
    std::fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    (void)fchdir(home);
    close(home);
    gamelib::memory::reset();

    if (status != 0) {
        const std::string log = g_run.private_dir.empty() ? "" : read_log(g_run.private_dir);
        fail("the program could not start (WinMain returned " + std::to_string(status) + ")" +
             (log.empty() ? std::string() : "; the library's log:\n" + log));
    }
    remove_private_dir();
}

std::string count_of(long long count, const char *thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// One line on stderr saying what the run wrote.
void report_written(const Options &options) {
    std::vector<std::string> parts;
    if (!options.frames.empty()) {
        parts.push_back(count_of(g_run.frames_written, "frame") + " to " +
                        options.out_dir.string());
    }
    if (!options.positions.empty() || !options.state.empty()) {
        parts.push_back(count_of(g_run.csv_rows, "row") +
                        (options.state.empty() ? " of positions" : " of state") +
                        " to standard output");
    }
    if (g_run.contact_file != nullptr) {
        parts.push_back("a contact sheet of " + count_of(g_run.contact.count, "tile") + " to " +
                        options.contact_sheet.string());
    }
    std::string line = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        line += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    std::fprintf(stderr, "%s: wrote %s\n", TOOL_NAME, line.c_str());
}

} // namespace

int main(int argc, char **argv) {
    Options options = parse_command_line(argc, argv);
    g_run.options = &options;
    options.sheet = absolute_path(options.sheet);
    g_run.last_frame = std::max({options.frames.last, options.positions.last, options.state.last});
    if (!options.frames.empty()) {
        options.out_dir = absolute_path(options.out_dir);
        std::error_code error;
        fs::create_directories(options.out_dir, error);
        if (error) {
            fail("cannot make directory " + options.out_dir.string() + ": " + error.message());
        }
    }
    if (!options.contact_sheet.empty()) {
        // Opened now, so that a sheet that cannot be written stops the run before it starts.
        options.contact_sheet = absolute_path(options.contact_sheet);
        const std::string error =
            create_output(options.contact_sheet, options.force, g_run.contact_file);
        if (!error.empty()) {
            fail(error);
        }
        g_run.remove_on_failure = options.contact_sheet;
        g_run.contact.plan(options.contact_first, options.contact_last, options.every);
        g_run.last_frame = std::max(g_run.last_frame, g_run.contact.last_frame());
    }
    g_run.progress = isatty(STDERR_FILENO) != 0 && g_run.last_frame >= PROGRESS_MIN_FRAMES;

    run_program(options);
    const std::string write_error = g_run.encoder.finish();
    if (g_run.error.empty()) {
        g_run.error = write_error;
    }
    if (g_run.progress) {
        std::fputs("\r\033[K", stderr);
    }
    const bool csv_ok = std::fflush(g_run.csv) == 0 && std::ferror(g_run.csv) == 0;
    if (!g_run.error.empty()) {
        fail(g_run.error);
    }
    if (g_run.frames_seen < g_run.last_frame) {
        fail("the program stopped after frame " + std::to_string(g_run.frames_seen) + " of " +
             std::to_string(g_run.last_frame));
    }
    if (!csv_ok) {
        fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    if (g_run.contact_file != nullptr) {
        const ContactSheet &contact = g_run.contact;
        const std::string error =
            write_picture(g_run.contact_file, options.contact_sheet, contact.pixels.data(),
                          contact.width, contact.height);
        if (!error.empty()) {
            fail(error);
        }
        g_run.remove_on_failure.clear();
    }
    if (!g_run.sheet_loaded) {
        std::fprintf(stderr,
                     "%s: warning: the program could not load %s as its sprite sheet; its frames "
                     "show no sheet and no bullets, as the program's own would\n",
                     TOOL_NAME, options.sheet.c_str());
    }
    report_written(options);
    return EXIT_OK;
}
