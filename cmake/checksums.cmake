# Run by CPack after it makes each package (CPACK_POST_BUILD_SCRIPTS): keeps
# SHA256SUMS beside the packages, one line for each in the form sha256sum
# writes, so that whoever downloads a package can check it with sha256sum -c.
# A package made again gets a new line, and the line of one no longer there
# goes.
set(sums "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
set(made "")
set(lines "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${package}" NAME)
    file(SHA256 "${package}" sum)
    list(APPEND made "${name}")
    list(APPEND lines "${sum}  ${name}")
endforeach()
if(EXISTS "${sums}")
    file(STRINGS "${sums}" earlier)
    foreach(line IN LISTS earlier)
        string(REGEX REPLACE "^[0-9a-f]+  " "" name "${line}")
        if(NOT name IN_LIST made AND EXISTS "${CPACK_PACKAGE_DIRECTORY}/${name}")
            list(APPEND lines "${line}")
        endif()
    endforeach()
endif()
list(SORT lines)
list(JOIN lines "\n" text)
file(WRITE "${sums}" "${text}\n")
