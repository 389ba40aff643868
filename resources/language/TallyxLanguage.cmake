# Builds a language library for Tallyx: a shared library that names its language and carries the
# program's texts in another language (a Qt translation source, compiled with lrelease) and the
# pictures it replaces, as one binary Qt resource.
#
#   tallyx_add_language(<target> NAME <language name> TS <file.ts>... [PICTURES <id>=<image> ...])
#
# Several .ts files make one translation (for example the program's and Qt's own, converted with
# lconvert from Qt's qtbase_<lang>.qm).
# <id> is the picture's resource id (for example 193, the notification-area icon).
find_package(Qt6 REQUIRED COMPONENTS Core LinguistTools)
set(TALLYX_LANGUAGE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tallyx_add_language target)
    cmake_parse_arguments(ARG "" "NAME" "TS;PICTURES" ${ARGN})
    if(NOT ARG_NAME OR NOT ARG_TS)
        message(FATAL_ERROR "tallyx_add_language(${target}): NAME and TS are required")
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_language)
    set(ts)
    foreach(file IN LISTS ARG_TS)
        get_filename_component(file ${file} ABSOLUTE)
        list(APPEND ts ${file})
    endforeach()
    set(qm ${dir}/tallyx.qm)
    add_custom_command(OUTPUT ${qm}
        COMMAND Qt6::lrelease -silent ${ts} -qm ${qm}
        DEPENDS ${ts} VERBATIM)

    set(files "    <file alias=\"tallyx.qm\">${qm}</file>\n")
    set(inputs ${qm})
    foreach(picture IN LISTS ARG_PICTURES)
        string(REPLACE "=" ";" pair "${picture}")
        list(GET pair 0 id)
        list(GET pair 1 image)
        get_filename_component(image ${image} ABSOLUTE)
        string(APPEND files "    <file alias=\"pictures/${id}.png\">${image}</file>\n")
        list(APPEND inputs ${image})
    endforeach()
    file(GENERATE OUTPUT ${dir}/language.qrc
        CONTENT "<RCC>\n  <qresource prefix=\"/\">\n${files}  </qresource>\n</RCC>\n")

    set(rcc ${dir}/language.rcc)
    add_custom_command(OUTPUT ${rcc}
        COMMAND Qt6::rcc --binary ${dir}/language.qrc -o ${rcc}
        DEPENDS ${dir}/language.qrc ${inputs} VERBATIM)
    set(data ${dir}/LanguageData.cpp)
    add_custom_command(OUTPUT ${data}
        COMMAND ${CMAKE_COMMAND} -DIN=${rcc} -DOUT=${data}
                -P ${TALLYX_LANGUAGE_DIR}/EmbedResources.cmake
        DEPENDS ${rcc} ${TALLYX_LANGUAGE_DIR}/EmbedResources.cmake VERBATIM)

    add_library(${target} MODULE ${TALLYX_LANGUAGE_DIR}/LanguageLibrary.cpp ${data})
    target_compile_definitions(${target} PRIVATE TALLYX_LANGUAGE_NAME="${ARG_NAME}")
    set_target_properties(${target} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
        AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
endfunction()
