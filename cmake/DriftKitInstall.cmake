# Installation: `cmake --install build --prefix DIR` puts
#   DIR/include/DriftKit/           the headers (also what cling needs: ROOT_INCLUDE_PATH)
#   DIR/lib/libDriftKit.so          with libDriftKit.rootmap and the C++ module DriftKit.pcm
#                                   (its module.modulemap in include/DriftKit/) or libDriftKit_rdict.pcm
#   DIR/lib/cmake/DriftKit/         DriftKitConfig.cmake: find_package(DriftKit) gives DriftKit::DriftKit
#   DIR/bin/                        the programs (dk_install_program)
#   DIR/python/driftkit/            the Python package (PYTHONPATH=DIR/python)
# A wheel (scikit-build-core, `pip install .`) has the same tree inside the
# package: site-packages/driftkit/{lib,include/DriftKit,bin}, the package's
# Python files in site-packages/driftkit itself.
#
# The installed tree may be moved: the library and the programs find each other
# relative to themselves ($ORIGIN), and ROOT where the ROOT wheel lies beside
# them (site-packages/ROOT/lib with root.libs, seen from the wheel's tree or
# from a virtual environment used as the prefix); the package configuration
# asks find_dependency(ROOT) rather than naming the ROOT of the build.
if(SKBUILD)
  set(CMAKE_INSTALL_LIBDIR driftkit/lib)
  set(CMAKE_INSTALL_INCLUDEDIR driftkit/include)
  set(CMAKE_INSTALL_BINDIR driftkit/bin)
  set(DK_INSTALL_PYTHONDIR .)
else()
  set(DK_INSTALL_PYTHONDIR python)
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/DriftKit)
set(DK_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/DriftKit)

# ROOT's library directory and its bundled externals, relative to the prefix,
# as the ROOT wheel lays them out: the wheel's prefix is site-packages itself;
# a virtual environment used as the prefix has them under lib/pythonX.Y/site-packages.
if(SKBUILD)
  set(dk_root_rel ROOT)
  set(dk_rootlibs_rel root.libs)
else()
  string(REGEX MATCH "python[0-9]+\\.[0-9]+/site-packages/ROOT/lib$" dk_root_rel "${ROOT_LIBRARY_DIR}")
  if(dk_root_rel)
    string(REGEX REPLACE "ROOT/lib$" "" dk_site_rel "lib/${dk_root_rel}")
    set(dk_root_rel ${dk_site_rel}ROOT)
    set(dk_rootlibs_rel ${dk_site_rel}root.libs)
  endif()
endif()
if(dk_root_rel)
  set(DK_ROOT_CMAKE_REL ${dk_root_rel}/cmake)
endif()

# RUNPATH of a file installed into DIR (relative to the prefix): the library
# directory, ROOT's lib/ and root.libs, each relative to $ORIGIN; outside a
# wheel, ROOT's library directory of the build last (a ROOT that does not lie
# beside the installed tree).
function(dk_install_rpath dir out)
  set(rpath)
  set(targets ${CMAKE_INSTALL_LIBDIR})
  if(dk_root_rel)
    list(APPEND targets ${dk_root_rel}/lib ${dk_rootlibs_rel})
  endif()
  foreach(target ${targets})
    file(RELATIVE_PATH rel /${dir} /${target})
    if(rel STREQUAL "")
      list(APPEND rpath "\$ORIGIN")
    else()
      list(APPEND rpath "\$ORIGIN/${rel}")
    endif()
  endforeach()
  if(NOT SKBUILD)
    list(APPEND rpath ${ROOT_LIBRARY_DIR})
  endif()
  list(REMOVE_DUPLICATES rpath)
  set(${out} "${rpath}" PARENT_SCOPE)
endfunction()

# every library installed into lib/ (libDriftKit.so and the program's library)
dk_install_rpath(${CMAKE_INSTALL_LIBDIR} CMAKE_INSTALL_RPATH)
set_target_properties(DriftKit PROPERTIES INSTALL_RPATH "${CMAKE_INSTALL_RPATH}")

target_include_directories(DriftKit INTERFACE $<INSTALL_INTERFACE:${DK_INSTALL_INCLUDEDIR}>)
# ROOT's bundled external libraries must be visible to the linker of every
# program that links the library (an installed DriftKitConfig.cmake adds the
# root.libs of the ROOT it finds)
if(DK_ROOT_EXTLIBS AND EXISTS ${DK_ROOT_EXTLIBS})
  target_link_options(DriftKit INTERFACE "$<BUILD_INTERFACE:LINKER:-rpath-link,${DK_ROOT_EXTLIBS}>")
endif()

install(TARGETS DriftKit EXPORT DriftKitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
list(TRANSFORM DK_HEADERS PREPEND ${CMAKE_SOURCE_DIR}/include/ OUTPUT_VARIABLE DK_HEADER_FILES)
install(FILES ${DK_HEADER_FILES} DESTINATION ${DK_INSTALL_INCLUDEDIR})
if(DK_CXXMODULE)
  # the module beside the library, its map beside the headers, and the map
  # ROOT reads beside the library pointing there
  file(RELATIVE_PATH rel /${CMAKE_INSTALL_LIBDIR} /${DK_INSTALL_INCLUDEDIR}/module.modulemap)
  file(WRITE ${CMAKE_BINARY_DIR}/install/module.modulemap "extern module DriftKit \"${rel}\"\n")
  install(FILES ${DK_ROOTMAP} ${DK_LIBDIR}/DriftKit.pcm ${CMAKE_BINARY_DIR}/install/module.modulemap
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${DK_MODULEMAP} DESTINATION ${DK_INSTALL_INCLUDEDIR})
else()
  install(FILES ${DK_ROOTMAP} ${DK_LIBDIR}/libDriftKit_rdict.pcm DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/driftkit DESTINATION ${DK_INSTALL_PYTHONDIR}
  PATTERN __pycache__ EXCLUDE)
if(SKBUILD)
  # the console scripts' module, beside the package
  install(FILES ${CMAKE_SOURCE_DIR}/python/_driftkit_programs.py DESTINATION ${DK_INSTALL_PYTHONDIR})
endif()
# driftkit.__version__, from the project version
configure_file(${CMAKE_CURRENT_LIST_DIR}/_version.py.in ${CMAKE_BINARY_DIR}/python/driftkit/_version.py @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/python/driftkit/_version.py DESTINATION ${DK_INSTALL_PYTHONDIR}/driftkit)

install(EXPORT DriftKitTargets NAMESPACE DriftKit:: DESTINATION ${DK_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DriftKitConfig.cmake.in
  ${CMAKE_BINARY_DIR}/DriftKitConfig.cmake INSTALL_DESTINATION ${DK_INSTALL_CMAKEDIR}
  PATH_VARS DK_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/DriftKitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/DriftKitConfig.cmake ${CMAKE_BINARY_DIR}/DriftKitConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/RootWheel.cmake DESTINATION ${DK_INSTALL_CMAKEDIR})

# A program for users, installed into bin/: dk_install_program(<target>)
# (in a wheel, the console scripts `driftkit` and `driftsim` start it: python/_driftkit_programs.py)
function(dk_install_program target)
  dk_install_rpath(${CMAKE_INSTALL_BINDIR} rpath)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
