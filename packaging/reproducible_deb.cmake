# SPDX-License-Identifier: MIT
# Run by cpack once it has made the .deb (CPACK_POST_BUILD_SCRIPTS): unpacks it and makes it
# again with dpkg-deb, so that the same sources give the same bytes whatever the folder, the
# file system, the umask or the clock. Folders 0755, files 0644 (0755 if executable), owners
# root, every time CPACK_GLUMQUILL_SOURCE_DATE_EPOCH, members in name order.
set(epoch ${CPACK_GLUMQUILL_SOURCE_DATE_EPOCH})
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(tree ${deb}.contents)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND chmod -R u=rwX,go=rX ${tree} COMMAND_ERROR_IS_FATAL ANY)

    # Installed-Size as dpkg-gencontrol counts it: each file in KiB, rounded up, and 1 KiB for
    # anything else; not a folder's size on disk, which depends on the file system.
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
    list(FILTER entries EXCLUDE REGEX "^DEBIAN(/|$)")
    set(kib 0)
    foreach(entry IN LISTS entries)
        if(IS_DIRECTORY ${tree}/${entry})
            math(EXPR kib "${kib} + 1")
        else()
            file(SIZE ${tree}/${entry} bytes)
            math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
        endif()
    endforeach()
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+" "\nInstalled-Size: ${kib}" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")

    execute_process(COMMAND find ${tree} -exec touch -h -d @${epoch} {} +
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                            dpkg-deb --root-owner-group -Zgzip -z9 --build ${tree} ${deb}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
