# The Python tests' registration, shared by tests/CMakeLists.txt (Linux) and
# tests/windows/CMakeLists.txt (the Windows build under wine): the harness package in harness/
# and the tests that import it. Each test file is one CTest test, so files run in parallel while
# the cases in a file run one after another.
#
# Before including this file, set PYTHON_TEST_PROGRAMS to the build's own variables for the
# harness (the programs it starts, as NAME=VALUE items); this file adds what every build's
# tests need (PYTHONPATH, the source tree, the trace line's source and line number, the name
# line).

# The trace line names the line of Source.cpp that loads the sprite sheet. The tests take that
# number from the source, so the C++ and the Python tests expect the same line and follow it
# when Source.cpp changes.
file(READ ${PROJECT_SOURCE_DIR}/Source.cpp SOURCE_CPP_TEXT)
string(FIND "${SOURCE_CPP_TEXT}" "SheetLoad();" SHEET_LOAD_OFFSET)
if(SHEET_LOAD_OFFSET EQUAL -1)
    message(FATAL_ERROR "Source.cpp has no SheetLoad(); call for the trace line's tests")
endif()
string(SUBSTRING "${SOURCE_CPP_TEXT}" 0 ${SHEET_LOAD_OFFSET} SOURCE_CPP_BEFORE_LOAD)
string(REGEX MATCHALL "\n" SOURCE_CPP_LINE_BREAKS "${SOURCE_CPP_BEFORE_LOAD}")
list(LENGTH SOURCE_CPP_LINE_BREAKS SHEET_LOAD_LINE)
math(EXPR SHEET_LOAD_LINE "${SHEET_LOAD_LINE} + 1")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Source.cpp)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PYTHON_TEST_ENVIRONMENT
    "PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}"
    "PYTHONDONTWRITEBYTECODE=1"
    "SPIRAL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "SPIRAL_SHEET_LOAD_LINE=${SHEET_LOAD_LINE}"
    "SPIRAL_TRACE_SOURCE=${SPIRAL_TRACE_SOURCE}"
    "SPIRAL_NAME_LINE=${PROJECT_NAME} ${PROJECT_VERSION}"
    ${PYTHON_TEST_PROGRAMS})

# add_python_test(FOLDER NAME [WINDOW] [WAYLAND] [WINE] [MESA] [GPU]): tests/FOLDER/NAME.py as
# the CTest test FOLDER.NAME.
#   WINDOW   it starts the program on an X server of its own (label window);
#   WAYLAND  it starts it as a native Wayland client under a headless sway of its own (label
#            wayland);
#   WINE     it starts spiral.exe under wine on an X server of its own (labels windows-window
#            and window); its name is FOLDER.window.NAME, apart from the wine unit tests';
#   MESA     its program loads Mesa's OpenGL (the leak check's exception below; WAYLAND and GPU
#            imply it);
#   GPU      a second CTest test, FOLDER.gpu.NAME (FOLDER.window.gpu.NAME for WINE; label gpu
#            too), whose programs are started with GAMELIB_RENDERER=gpu
#            (harness.program.test_renderer): the same behaviour on the GPU path.
function(add_python_test folder name)
    set(group ${folder})
    if("WINE" IN_LIST ARGN)
        set(group ${folder}.window)
    endif()
    set(test ${group}.${name})
    set(environment ${PYTHON_TEST_ENVIRONMENT})
    set(labels)
    if("RENDERER_GPU" IN_LIST ARGN)
        set(test ${group}.gpu.${name})
        list(APPEND environment "SPIRAL_TEST_RENDERER=gpu")
        set(labels gpu)
    elseif("GPU" IN_LIST ARGN)
        add_python_test(${folder} ${name} ${ARGN} RENDERER_GPU)
    endif()
    add_test(NAME ${test}
        COMMAND ${Python3_EXECUTABLE} -m unittest discover -v
                -s ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${folder} -p ${name}.py
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "${environment}"
        TIMEOUT 300)
    if("WINDOW" IN_LIST ARGN)
        # The program, its X server and the window manager each take a share of the CPU.
        set_tests_properties(${test} PROPERTIES LABELS "window;${labels}" PROCESSORS 2)
    endif()
    if("WAYLAND" IN_LIST ARGN)
        # The program, its compositor (and Xvfb beneath a nested weston) each take a share.
        set_tests_properties(${test} PROPERTIES LABELS "wayland;${labels}" PROCESSORS 2)
    endif()
    if("WINE" IN_LIST ARGN)
        # The program, wine's server, its X server and the window manager share the CPU.
        set_tests_properties(${test} PROPERTIES LABELS "windows-window;window;${labels}"
                             PROCESSORS 2)
    endif()
    if("WAYLAND" IN_LIST ARGN OR "RENDERER_GPU" IN_LIST ARGN OR "MESA" IN_LIST ARGN)
        # Under the sanitizers: SDL 2.26's Wayland driver (its key map state, when the
        # compositor sends the key map again) and Mesa's EGL (which SDL 2.26 loads for every
        # Wayland window) leak at exit, and Mesa is unloaded before the leak check, so no
        # suppression by library name reaches its part.
        # The leak check is left out for these tests only; the address and undefined-behaviour
        # checks stay on.
        if(SPIRAL_SANITIZE)
            if(CMAKE_VERSION VERSION_LESS 3.22)
                message(WARNING "CMake ${CMAKE_VERSION} cannot append to ASAN_OPTIONS per test: "
                                "${test} will fail on the leak check under the "
                                "sanitizers")
            else()
                set_tests_properties(${test} PROPERTIES
                    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
            endif()
        endif()
    endif()
endfunction()

# add_python_test_folder(FOLDER KIND [GPU NAME...] [MESA NAME...]): every test_*.py of a folder,
# each one CTest test of KIND (WINDOW, WAYLAND or WINE, as above); the NAMEs after GPU or MESA
# get that mark too.
function(add_python_test_folder folder kind)
    cmake_parse_arguments(PARSE_ARGV 2 marked "" "" "GPU;MESA")
    file(GLOB test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${folder}/test_*.py)
    foreach(test_file ${test_files})
        get_filename_component(test_name ${test_file} NAME_WE)
        set(marks ${kind})
        if(test_name IN_LIST marked_GPU)
            list(APPEND marks GPU)
        endif()
        if(test_name IN_LIST marked_MESA)
            list(APPEND marks MESA)
        endif()
        add_python_test(${folder} ${test_name} ${marks})
    endforeach()
endfunction()
