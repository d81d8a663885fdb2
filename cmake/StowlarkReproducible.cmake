# Two builds of the same sources give the same bytes, wherever the tree lies and
# whenever it is built, so that anyone can check a release by rebuilding it. Set
# for the whole project (every target, tests included) before any target exists.
#
# The linker would write the time of the link into the PE header; and whatever
# names a source file (__FILE__ in an assertion, debug information) would carry
# the folder the tree was built in, so both trees are written relative to their
# root. The build tree comes last: the later map wins for a build tree inside the
# sources.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
if(MINGW)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
