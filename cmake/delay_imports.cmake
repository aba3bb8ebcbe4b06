# plovix_delay_imports(<system library>...)
# Makes each named system library (e.g. winmm) delay-loaded in every target of
# the build: an imported target of exactly that name takes the place of the
# plain -l<name>, wherever a target, JUCE's modules included, links it. Its
# archive is a delay-load import library made at configure time from the
# toolchain's own import library (its functions; data cannot be delay-loaded).
# The loader resolves ordinary imports before any of the program's code runs,
# searching beside the executable first for DLLs that are not among the
# system's known DLLs; a delay-loaded DLL is loaded by name at its first call,
# after the process has limited the search to the system folder
# (app/dll_search_restriction.cpp). The plain import library stays known as
# PLOVIX_IMPORT_LIB_<name>, for a test that needs the ordinary import.
function(plovix_delay_imports)
    set(dir "${CMAKE_BINARY_DIR}/delay_imports")
    file(MAKE_DIRECTORY "${dir}")
    # 32-bit names carry the stdcall decoration, which the DLL's export lacks.
    set(kill_at)
    set(prefix "__imp_")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(kill_at --kill-at)
        set(prefix "__imp__")
    endif()

    foreach(name IN LISTS ARGN)
        find_library(PLOVIX_IMPORT_LIB_${name} NAMES "lib${name}.a" REQUIRED)
        set(import "${PLOVIX_IMPORT_LIB_${name}}")
        execute_process(COMMAND "${CMAKE_NM}" "${import}"
            OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${CMAKE_NM} could not read ${import}")
        endif()
        # A function has its import pointer (I __imp_x) and a thunk (T x).
        string(REGEX MATCHALL "I ${prefix}[^\n]+" pointers "${symbols}")
        set(exports "")
        foreach(pointer IN LISTS pointers)
            string(REPLACE "I ${prefix}" "" symbol "${pointer}")
            string(REGEX REPLACE "([][+.*?^$])" "\\\\\\1" pattern "${symbol}")
            if(symbols MATCHES "T _?${pattern}\n")
                string(APPEND exports "    ${symbol}\n")
            endif()
        endforeach()
        if(exports STREQUAL "")
            message(FATAL_ERROR "no functions found in ${import}")
        endif()

        set(def "${dir}/${name}.def")
        set(delayed "${dir}/lib${name}_delayed.a")
        file(WRITE "${def}" "LIBRARY ${name}.dll\nEXPORTS\n${exports}")
        execute_process(COMMAND "${CMAKE_DLLTOOL}" ${kill_at} --input-def "${def}"
                --dllname "${name}.dll" --output-delaylib "${delayed}"
            RESULT_VARIABLE status ERROR_VARIABLE errors)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${CMAKE_DLLTOOL} failed for ${name}: ${errors}")
        endif()

        add_library(${name} STATIC IMPORTED GLOBAL)
        set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${delayed}")
        # 32-bit ld drops an import's thunk section when only its __imp_
        # pointer is referenced (as every dllimport call does); in a delay
        # library that section also holds the stub the pointer starts at,
        # which leaves the pointer 0 and the first call jumping to address 0
        # (binutils bug 14339). Naming each thunk as needed keeps them.
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            string(REGEX REPLACE "    ([^\n]+)\n" "\"_\\1\" " thunks "${exports}")
            set(keep "${dir}/lib${name}_thunks.ld")
            file(WRITE "${keep}" "EXTERN(${thunks})\n")
            set_target_properties(${name} PROPERTIES INTERFACE_LINK_OPTIONS "LINKER:${keep}")
        endif()
    endforeach()
endfunction()
