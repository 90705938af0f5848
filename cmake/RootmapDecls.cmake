# Puts the declarations of DECLS (one per line) into the "{ decls }" section of
# the rootmap ROOTMAP, replacing any such section already there.
#
# A rootmap's keys name classes, so a library's free functions cannot make ROOT
# load it. ROOT declares the lines of the "{ decls }" section when it reads the
# rootmap at start-up; with the function declared, the interpreter finds its
# symbol in the library on the library path and loads the library on the first
# call, in a fresh root or PyROOT session.
file(READ "${ROOTMAP}" map)
file(READ "${DECLS}" decls)
# drop an earlier section: everything before the first library line
string(FIND "${map}" "[ " start)
if(start GREATER 0)
  string(SUBSTRING "${map}" ${start} -1 map)
endif()
file(WRITE "${ROOTMAP}" "{ decls }\n${decls}\n${map}")
