# The Windows programs, cross-compiled with mingw-w64 into windows/ of this
# build tree beside the native build, and the test that runs them under
# Wine against the programs of this build. Without mingw-w64 or Wine the
# test is skipped (it fails under CI=true). CARD_WINDOWS off (the native
# preset) leaves out the cross build and these tests.
if(NOT CARD_WINDOWS)
  return()
endif()
find_program(CARD_MINGW_CXX NAMES x86_64-w64-mingw32-g++ x86_64-w64-mingw32-g++-posix)
find_program(CARD_WINE NAMES wine wine64)
set(card_windows_dir ${CMAKE_BINARY_DIR}/windows)

add_executable(wine_tests wine_test.cpp)
target_link_libraries(wine_tests PRIVATE card_fixture GTest::gtest util)
target_compile_definitions(wine_tests PRIVATE
  CARDLUX_PATH="$<TARGET_FILE:cardlux>" CARDBACK_PATH="$<TARGET_FILE:cardback>"
  CARDTOOLS_PATH="$<TARGET_FILE:cardtools>"
  WINDOWS_DIR="${card_windows_dir}" SAMPLE_BASE="${PROJECT_SOURCE_DIR}/examples/SAMPLE"
  WINE_PATH="$<$<BOOL:${CARD_WINE}>:${CARD_WINE}>")
add_dependencies(wine_tests cardlux cardback cardtools)

# The zip carries this build's page, where it makes one.
set(card_windows_page)
if(CARD_WEB)
  set(card_windows_page ${CARD_PAGE_BUILT})
endif()
if(CARD_MINGW_CXX)
  include(ExternalProject)
  # Built by make's own recursion ($(MAKE), ExternalProject's default), so
  # it shares the build's jobs.
  ExternalProject_Add(windows_programs
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${card_windows_dir}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
               -DCMAKE_BUILD_TYPE=Release -DCARD_TESTS=OFF -DCARD_WARNINGS_AS_ERRORS=ON
               -DCARD_WEB=OFF -DCARD_WEB_PAGE=${card_windows_page}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  add_dependencies(wine_tests windows_programs)
endif()

# A small Windows program that starts the Windows programs with standard
# handles missing, which no shell under Wine can.
set(card_wine_launch ${CMAKE_CURRENT_BINARY_DIR}/wine_launch.exe)
target_compile_definitions(wine_tests PRIVATE WINE_LAUNCH_PATH="${card_wine_launch}")
if(CARD_MINGW_CXX AND CARD_WINDOWS)
  add_custom_command(OUTPUT ${card_wine_launch}
    COMMAND ${CARD_MINGW_CXX} -std=c++20 -O1 -static -Wall -Wextra -Werror
            -o ${card_wine_launch} ${CMAKE_CURRENT_SOURCE_DIR}/wine_launch.cpp
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/wine_launch.cpp)
  add_custom_target(wine_launch DEPENDS ${card_wine_launch})
  add_dependencies(wine_tests wine_launch)
endif()

find_program(CARD_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
add_test(NAME windows_dlls
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_windows_dlls.sh
                 "$<IF:$<BOOL:${CARD_MINGW_OBJDUMP}>,${CARD_MINGW_OBJDUMP},x86_64-w64-mingw32-objdump>"
                 ${card_windows_dir}/cardlux.exe ${card_windows_dir}/cardback.exe)
set_tests_properties(windows_dlls PROPERTIES SKIP_RETURN_CODE 77 LABELS windows)

add_test(NAME windows_zip
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_windows_zip.sh ${card_windows_dir} ${PROJECT_VERSION}
                 ${card_windows_page})
set_tests_properties(windows_zip PROPERTIES SKIP_RETURN_CODE 77 LABELS "windows;package")

# The Wine tests run alone (RUN_SERIAL): beside the rest of the suite on a
# loaded machine, a run under Wine was seen, now and then, to end with
# status 1 and none of its standard output.
# One test for the whole program: one Wine prefix serves all its cases.
add_test(NAME wine_tests COMMAND wine_tests)
set_tests_properties(wine_tests PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 RUN_SERIAL TRUE LABELS windows)

# The end-to-end tables of cardlux and cardback, run against the Windows
# build. Left out: what needs a file-size limit or a read-only mount (full
# disks, a directory where nothing can be created), FIFOs, which Windows
# has not, what holds only where file names tell letter case apart, and
# the GR naming cases
# whose names mean something else on Windows (a backslash is a separator,
# a byte that is no character of the code page).
add_test(NAME wine_tables
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/wine_tables.sh ${card_windows_dir}
                 $<TARGET_FILE:cardlux_tests>
                 "-CardluxFailures.AnOutputFileThatCannotBeCreated"
                 $<TARGET_FILE:cardback_tests>
                 "-CardbackNames.TheGrRule"
                 $<TARGET_FILE:both_programs_tests>
                 "-BothPrograms.ADirectoryWhereNothingCanBeCreated:BothPrograms.AFifoWhereTheOutputWouldGoIsTakenNotWaitedOn:BothProgramsCaseSensitive.*")
set_tests_properties(wine_tables PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 RUN_SERIAL TRUE LABELS windows)

# cardtools' table against the Windows build, paths beyond ASCII and device
# names included. Left out: a link in the way, which Windows programs see
# as Wine makes it.
add_test(NAME wine_cardtools
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/wine_tables.sh ${card_windows_dir}
                 $<TARGET_FILE:cardtools_tests> "-CardtoolsExport.NothingInTheWayIsOverwrittenUnlessAsked")
set_tests_properties(wine_cardtools PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 RUN_SERIAL TRUE LABELS windows)
# pack under Wine: the same libraries, byte for byte, as the Linux build.
add_test(NAME wine_pack
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/wine_tables.sh ${card_windows_dir}
                 $<TARGET_FILE:pack_tests> "PackPlatforms.*:PackRoundTrip.*")
set_tests_properties(wine_pack PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 RUN_SERIAL TRUE LABELS windows)
