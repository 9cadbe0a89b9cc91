# Which unit test files each build compiles, shared by tests/CMakeLists.txt (Linux) and
# tests/windows/CMakeLists.txt (the Windows build under wine). Every *_test.cpp of a folder
# is in both, except the files named here, which need POSIX calls (fork, pipes, FIFOs, file
# modes, the lock file), the program's WinMain with POSIX descriptors or a Linux window system's
# code, and run on Linux only.
# A new test file is portable until it is listed here.
#
# spiral_test_files(VARIABLE FOLDER [POSIX]) sets VARIABLE to FOLDER's test files (absolute
# paths), for the Linux build with POSIX or for Windows without.
set(SPIRAL_POSIX_ONLY_TESTS
    gamelib/hostile_file_test.cpp
    gamelib/lifecycle_test.cpp
    gamelib/lock_trouble_internal_test.cpp
    gamelib/log_start_internal_test.cpp
    gamelib/png_decode_file_internal_test.cpp
    gamelib/single_instance_internal_test.cpp
    gamelib/wayland_buffer_pool_internal_test.cpp
    program/frame_loop_test.cpp
    program/startup_output_test.cpp)

function(spiral_test_files variable folder)
    set(tests_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    file(GLOB files CONFIGURE_DEPENDS RELATIVE ${tests_dir} ${tests_dir}/${folder}/*_test.cpp)
    if(NOT "POSIX" IN_LIST ARGN)
        list(REMOVE_ITEM files ${SPIRAL_POSIX_ONLY_TESTS})
    endif()
    list(TRANSFORM files PREPEND ${tests_dir}/)
    set(${variable} ${files} PARENT_SCOPE)
endfunction()
