# SPDX-License-Identifier: MIT
# The warning, sanitizer and fuzzer flags, each in the spelling of the compiler at hand, so that
# the build files take MSVC as well as GCC and Clang.

# core_add_warning_flags(WARNINGS_AS_ERRORS): the compiler's usual set of warnings for what the
# calling directory builds, as errors when WARNINGS_AS_ERRORS is true.
function(core_add_warning_flags warnings_as_errors)
    if(MSVC)
        add_compile_options(/W4)
        if(warnings_as_errors)
            add_compile_options(/WX)
        endif()
    elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        add_compile_options(-Wall -Wextra)
        if(warnings_as_errors)
            add_compile_options(-Werror)
        endif()
    endif()
endfunction()

# core_add_sanitizer_flags(LIST): builds and links with the sanitizers of LIST, as -fsanitize=
# takes them. MSVC has AddressSanitizer only.
function(core_add_sanitizer_flags sanitizers)
    if(MSVC AND sanitizers STREQUAL "address")
        add_compile_options(/fsanitize=address)
    elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        add_compile_options(-fsanitize=${sanitizers} -fno-sanitize-recover=all
                            -fno-omit-frame-pointer)
        add_link_options(-fsanitize=${sanitizers})
    else()
        message(FATAL_ERROR
            "The sanitizers '${sanitizers}' are not supported by ${CMAKE_CXX_COMPILER_ID}")
    endif()
endfunction()

# core_add_fuzzer_flags(): the coverage instrumentation of libFuzzer, which only Clang has.
function(core_add_fuzzer_flags)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "The fuzzers need Clang's libFuzzer, not ${CMAKE_CXX_COMPILER_ID}")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endfunction()
