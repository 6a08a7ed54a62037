# The compiler's and linker's hardening, as Debian builds a program that reads
# what the network sends: every target of ours links orvu_hardening.
#
# The package build takes Debian's own flags from dpkg-buildflags
# (scripts/package.sh); here only what this Debian's dpkg-buildflags does not
# give yet (stack clash protection, control-flow protection) is added for it.
# Every other build gets the whole set itself, except that the sanitizer and
# fuzz builds leave out _FORTIFY_SOURCE: its checked copies of the C library's
# functions hide the calls from the sanitizers, and it needs optimisation.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_library(orvu_hardening INTERFACE)

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "orvu_has${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
        target_compile_options(orvu_hardening INTERFACE ${flag})
    endif()
endforeach()

if(NOT ORVU_PACKAGE_BUILD)
    target_compile_options(orvu_hardening INTERFACE
        -fstack-protector-strong -Wformat -Werror=format-security)
    target_link_options(orvu_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
    set(orvu_optimised_types Release RelWithDebInfo MinSizeRel)
    if(NOT (ORVU_SANITIZE OR ORVU_FUZZ)
       AND CMAKE_BUILD_TYPE IN_LIST orvu_optimised_types)
        target_compile_definitions(orvu_hardening INTERFACE _FORTIFY_SOURCE=2)
    endif()
endif()
