# Puts the declarations of DECLS (one per line) into the "{ decls }" section of
# the rootmap ROOTMAP, replacing any such section already there. With HEADERS
# (paths separated by |), each class of the rootmap defined in one of them is
# declared there too, marked with its header for ROOT's autoloading.
#
# A rootmap's keys name classes, so a library's free functions cannot make ROOT
# load it. ROOT declares the lines of the "{ decls }" section when it reads the
# rootmap at start-up; with the function declared, the interpreter finds its
# symbol in the library on the library path and loads the library on the first
# call, in a fresh root or PyROOT session.
#
# When the dictionary is a C++ module, rootcling writes no declarations of the
# classes. A class first named as a scope (`MeasureWF::SetQuiet()`) then loads
# the library in the middle of the lookup and the statement fails; declared
# beforehand with its header, the class loads the library (and the module) on
# that first use like any other.
cmake_minimum_required(VERSION 3.16)
file(READ "${ROOTMAP}" map)
file(READ "${DECLS}" decls)
# drop an earlier section: everything before the first library line
string(FIND "${map}" "[ " start)
if(start GREATER 0)
  string(SUBSTRING "${map}" ${start} -1 map)
endif()

set(classdecls "")
if(HEADERS)
  string(REPLACE "|" ";" headers "${HEADERS}")
  string(REGEX MATCHALL "\nclass [A-Za-z_][A-Za-z0-9_]*" listed "${map}")
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(READ "${header}" text)
    # definitions only: "class X ... {" with no ';' between (not "class X;")
    string(REGEX MATCHALL "\nclass [A-Za-z_][A-Za-z0-9_]*[^;{]*{" defs "${text}")
    foreach(def ${defs})
      string(REGEX MATCH "^\nclass [A-Za-z_][A-Za-z0-9_]*" cls "${def}")
      if(cls IN_LIST listed)
        string(SUBSTRING "${cls}" 7 -1 cls)
        string(APPEND classdecls "class __attribute__((annotate(\"$clingAutoload$${name}\"))) ${cls};\n")
      endif()
    endforeach()
  endforeach()
endif()
file(WRITE "${ROOTMAP}" "{ decls }\n${classdecls}${decls}\n${map}")
