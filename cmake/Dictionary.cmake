# The dictionary of DK_HEADERS (G__DriftKit) with its rootmap and, where ROOT
# runs with runtime C++ modules (the pip wheel does), the library's C++ module
# DriftKit.pcm, all written beside libDriftKit.so.
#
# Without a module, a ROOT with runtime modules parses the text of every
# DriftKit header on the first use of any class (0.4 s and 130 MiB in root);
# the module is read lazily instead. DK_CXXMODULE=OFF gives the plain
# dictionary with libDriftKit_rdict.pcm.
option(DK_CXXMODULE "Build the C++ module of the dictionary" ${ROOT_runtime_cxxmodules_FOUND})

set(DK_LIBDIR ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(DK_ROOTMAP ${DK_LIBDIR}/libDriftKit.rootmap)
set(DK_MODULEMAP ${CMAKE_SOURCE_DIR}/include/module.modulemap)

# Writes TEXT to FILE only when it differs, so that nothing rebuilds on a re-run of cmake.
function(dk_write_if_changed file text)
  file(WRITE ${CMAKE_BINARY_DIR}/dk_write.tmp "${text}")
  configure_file(${CMAKE_BINARY_DIR}/dk_write.tmp ${file} COPYONLY)
  file(REMOVE ${CMAKE_BINARY_DIR}/dk_write.tmp)
endfunction()

if(DK_CXXMODULE)
  # A module map names its headers relative to itself, so it sits beside them
  # (include/, generated from DK_HEADERS; the installed one in include/DriftKit/).
  set(map "module \"DriftKit\" {\n  requires cplusplus\n")
  foreach(h ${DK_HEADERS})
    string(APPEND map "  module \"${h}\" { header \"${h}\" export * }\n")
  endforeach()
  string(APPEND map "  link \"libDriftKit.so\"\n  export *\n}\n")
  dk_write_if_changed(${DK_MODULEMAP} "${map}")
  # ROOT reads the module map beside a library when it loads it; this one
  # points to the map beside the headers. It is put there with the library,
  # once DriftKit.pcm exists: a map without its module makes ROOT build the
  # module itself into its own lib/ directory.
  file(RELATIVE_PATH rel ${DK_LIBDIR} ${DK_MODULEMAP})
  dk_write_if_changed(${CMAKE_BINARY_DIR}/lib.modulemap "extern module DriftKit \"${rel}\"\n")
  set(dk_libmap_command COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/lib.modulemap
                        ${DK_LIBDIR}/module.modulemap)
  set(runtime_cxxmodules ON)
  # an _rdict.pcm left by a plain build would clash with the one inside the module
  file(REMOVE ${DK_LIBDIR}/libDriftKit_rdict.pcm)
  # the rootmap still tells a fresh session which library holds each class
  set(dk_dict_options -rml libDriftKit.so -rmf ${DK_ROOTMAP} -moduleMapFile=${DK_MODULEMAP})
else()
  set(runtime_cxxmodules OFF)
  set(dk_dict_options)
  set(dk_libmap_command)
  file(REMOVE ${DK_LIBDIR}/module.modulemap ${DK_LIBDIR}/DriftKit.pcm)
endif()

root_generate_dictionary(G__DriftKit ${DK_HEADERS} MODULE DriftKit LINKDEF ${CMAKE_SOURCE_DIR}/include/LinkDef.h
  NOINSTALL OPTIONS ${dk_dict_options})
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/G__DriftKit.cxx PROPERTIES COMPILE_OPTIONS "-w")
if(DK_SANITIZE)
  # The generated collection proxies (std::vector members) take member offsets
  # through a made-up pointer in ROOT's own header (TCollectionProxyInfo), which
  # the undefined-behaviour checks turn into a crash while the library loads: the
  # generated code is ROOT's, not ours, and is left out of those checks.
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/G__DriftKit.cxx APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=undefined)
endif()
# ROOT's macro also writes a module map beside the build files, naming headers
# that are not there; only ours is used.
file(REMOVE ${CMAKE_BINARY_DIR}/module.modulemap)
unset(runtime_cxxmodules)

# The free functions (cmake/rootmap-decls.txt) declared in the rootmap, so that
# a fresh session can call them by name before any class has loaded the
# library; with the module, also each class, so that a first use such as
# `MeasureWF::SetQuiet()` loads the library as a use of `MeasureWF m` does.
list(TRANSFORM DK_HEADERS PREPEND ${CMAKE_SOURCE_DIR}/include/ OUTPUT_VARIABLE dk_header_paths)
if(NOT DK_CXXMODULE)
  set(dk_header_paths)
endif()
string(REPLACE ";" "|" dk_header_paths "${dk_header_paths}")
add_custom_command(TARGET DriftKit POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DROOTMAP=${DK_ROOTMAP} -DDECLS=${CMAKE_SOURCE_DIR}/cmake/rootmap-decls.txt
          "-DHEADERS=${dk_header_paths}" -P ${CMAKE_SOURCE_DIR}/cmake/RootmapDecls.cmake
  ${dk_libmap_command}
  VERBATIM)
set_property(TARGET DriftKit APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/rootmap-decls.txt)
