# The protections of a Windows release build, as one interface target that the
# product libraries carry to everything built on them (the program and the tests
# of its code): stack canaries (libssp, linked statically like the rest),
# checked memory and string calls where optimisation lets the compiler see the
# sizes, and an image that the loader may place anywhere (ASLR, which needs the
# relocations kept) and whose data it never executes (DEP).
#
# The stand-in libraries that tests plant stay without: libssp seeds its canary
# from the system's random source in a constructor, which in a library runs
# under the loader lock.
if(MINGW)
  add_library(stowlark_hardening INTERFACE)
  target_compile_options(stowlark_hardening INTERFACE -fstack-protector-strong)
  target_compile_definitions(stowlark_hardening INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  target_link_options(stowlark_hardening INTERFACE
    -fstack-protector-strong LINKER:--dynamicbase LINKER:--nxcompat)
endif()
