# Checks a DLL of the build against the files that declare its exports, and
# every program and DLL of the build that imports from it against its export
# table, as objdump reads them. Fails on a stdcall-decorated name (Name@N):
# Windows looks entries up by their plain names, COM its servers' and the
# loader the imports of the file library and the CE calls.
#   DLL       the DLL
#   DECLARED  its .def file or headers, separated by commas; a header
#             declares each export on a line that starts with MACRO
#   MACRO     the macro that starts a declaration (headers only)
#   ALSO_CXX  ON: C++ functions (mangled _Z names) may be exported besides
#             the declared names, as the layer's test controls are
#   IMPORTS_FROM  the DLL name importers use (default: DLL's file name)
#   SCAN      folder searched for the DLL's importers (Wine prefixes skipped)
#   IMPORTED  ON: at least one importer must be found
#   OBJDUMP   the target's objdump
cmake_minimum_required(VERSION 3.25)

function(fail text)
    message(FATAL_ERROR "${text}")
endfunction()

# The names DECLARED declares.
string(REPLACE "," ";" DECLARED "${DECLARED}")
set(sources "")
foreach(file IN LISTS DECLARED)
    get_filename_component(name ${file} NAME)
    list(APPEND sources ${name})
endforeach()
list(JOIN sources " and " sources)
set(declared "")
foreach(file IN LISTS DECLARED)
    file(STRINGS ${file} lines)
    get_filename_component(extension ${file} LAST_EXT)
    if(extension STREQUAL ".def")
        set(in_exports OFF)
        foreach(line IN LISTS lines)
            string(REGEX REPLACE ";.*" "" line "${line}")
            if(line MATCHES "^[ \t]*EXPORTS[ \t]*$")
                set(in_exports ON)
            elseif(in_exports AND line MATCHES "^[ \t]+([^ \t=]+)")
                # An entry "symbol == name" exports the symbol as name.
                if(line MATCHES "==[ \t]*([^ \t]+)")
                    list(APPEND declared ${CMAKE_MATCH_1})
                else()
                    string(REGEX MATCH "^[ \t]+([^ \t=]+)" entry "${line}")
                    list(APPEND declared ${CMAKE_MATCH_1})
                endif()
            endif()
        endforeach()
    else()
        foreach(line IN LISTS lines)
            if(line MATCHES "^${MACRO} [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\\(")
                list(APPEND declared ${CMAKE_MATCH_1})
            endif()
        endforeach()
    endif()
endforeach()
if(NOT declared)
    fail("no exports declared in ${sources}")
endif()

# objdump -p of FILE in VAR, its lines as a list.
function(read_pe var file)
    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE text RESULT_VARIABLE rc
                    ERROR_VARIABLE errors)
    if(NOT rc EQUAL 0)
        fail("${OBJDUMP} -p ${file} failed: ${errors}")
    endif()
    # The import and export tables come before the function table and the
    # relocations, which run to many thousand lines.
    foreach(next IN ITEMS "The Function Table" "PE File Base Relocations")
        string(FIND "${text}" "\n${next}" end)
        string(SUBSTRING "${text}" 0 ${end} text)
    endforeach()
    # Neither brackets nor semicolons survive as list items.
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "<" text "${text}")
    string(REPLACE "]" ">" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(${var} "${lines}" PARENT_SCOPE)
endfunction()

# The DLL's exports: the names of its name pointer table.
read_pe(lines ${DLL})
set(exports "")
set(in_table OFF)
foreach(line IN LISTS lines)
    if(line MATCHES "^<Ordinal/Name Pointer> Table")
        set(in_table ON)
    elseif(in_table AND line MATCHES "^[ \t]*<[ 0-9]+> (.+)$")
        list(APPEND exports ${CMAKE_MATCH_1})
    elseif(in_table)
        break()
    endif()
endforeach()

get_filename_component(dll_name ${DLL} NAME)
if(NOT IMPORTS_FROM)
    set(IMPORTS_FROM ${dll_name})
endif()
set(faults "")
foreach(name IN LISTS exports)
    if(name MATCHES "^([A-Za-z_][A-Za-z0-9_]*)@[0-9]+$")
        list(APPEND faults
            "${dll_name} exports ${name}, a stdcall-decorated name: callers look up ${CMAKE_MATCH_1}")
    elseif(NOT name IN_LIST declared AND NOT (ALSO_CXX AND name MATCHES "^_Z"))
        list(APPEND faults "${dll_name} exports ${name}, not declared in ${sources}")
    endif()
endforeach()
foreach(name IN LISTS declared)
    if(NOT name IN_LIST exports)
        list(APPEND faults "${dll_name} lacks the export ${name}, declared in ${sources}")
    endif()
endforeach()

# The importers: every program and DLL under SCAN whose import table names
# IMPORTS_FROM, and each name it imports from there.
file(GLOB_RECURSE candidates ${SCAN}/*.exe ${SCAN}/*.dll)
list(FILTER candidates EXCLUDE REGEX "/(wineprefix|prefix|CMakeFiles)/")
string(TOLOWER "${IMPORTS_FROM}" wanted)
set(importers 0)
set(imports 0)
foreach(file IN LISTS candidates)
    read_pe(lines ${file})
    set(in_dll OFF)
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*DLL Name: (.+)$")
            string(TOLOWER "${CMAKE_MATCH_1}" from)
            if(from STREQUAL wanted)
                set(in_dll ON)
                math(EXPR importers "${importers} + 1")
            else()
                set(in_dll OFF)
            endif()
        elseif(in_dll AND line MATCHES "^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+(.+)$")
            set(name ${CMAKE_MATCH_1})
            math(EXPR imports "${imports} + 1")
            if(NOT name IN_LIST exports)
                list(APPEND faults "${file} imports ${name} from ${IMPORTS_FROM}, which does not export it")
            endif()
        elseif(in_dll AND line MATCHES "^[ \t]*$")
            set(in_dll OFF)
        endif()
    endforeach()
endforeach()
if(IMPORTED AND importers EQUAL 0)
    list(APPEND faults "nothing under ${SCAN} imports from ${IMPORTS_FROM}")
endif()

if(faults)
    list(JOIN faults "\n  " text)
    fail("${dll_name}:\n  ${text}")
endif()
list(LENGTH exports count)
message(STATUS "${dll_name}: ${count} exports as declared; ${importers} importers, "
               "${imports} imports, all exported")
