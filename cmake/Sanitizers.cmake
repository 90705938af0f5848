# Sanitizer and fuzzing builds (clang only), for `./run test-asan` and `./run fuzz`:
#   -DDK_SANITIZE=ON  everything built with AddressSanitizer and UndefinedBehaviorSanitizer
#   -DDK_FUZZ=ON      in addition the library carries libFuzzer's coverage hooks and the
#                     harnesses of tests/fuzz are built
#   -DDK_TSAN=ON      everything built with ThreadSanitizer instead (`./run test-tsan`)
# ROOT itself (built with gcc) stays uninstrumented; it shares libstdc++ with clang's code,
# and the sanitizer runtimes are linked into the executables, so no preloading is needed.
option(DK_SANITIZE "build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(DK_FUZZ "build the libFuzzer harnesses of tests/fuzz (implies DK_SANITIZE)" OFF)
if(DK_FUZZ)
  set(DK_SANITIZE ON)
endif()
option(DK_TSAN "build with ThreadSanitizer (not with DK_SANITIZE or DK_FUZZ)" OFF)
if(DK_TSAN AND DK_SANITIZE)
  message(FATAL_ERROR "DK_TSAN excludes DK_SANITIZE and DK_FUZZ: a program carries one of the two runtimes")
endif()
if(DK_TSAN)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DK_TSAN needs clang++ (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  list(APPEND DK_WARNINGS -Wno-overloaded-virtual -Wno-delete-non-abstract-non-virtual-dtor
       -Wno-self-assign-overloaded)
endif()
if(DK_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DK_SANITIZE and DK_FUZZ need clang++ (CMAKE_CXX_COMPILER=clang++)")
  endif()
  set(DK_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${DK_SAN_FLAGS})
  add_link_options(${DK_SAN_FLAGS})
  # clang's extra warnings on what is meant: MeasureWF's Draw and Info overloads are its
  # interpreter interface beside TObject's, TCTConv's only virtual functions are ROOT's class
  # description (no virtual destructor), and one test assigns an object to itself.
  list(APPEND DK_WARNINGS -Wno-overloaded-virtual -Wno-delete-non-abstract-non-virtual-dtor
       -Wno-self-assign-overloaded)
endif()
