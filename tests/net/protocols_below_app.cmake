# The protocol and network libraries sit below the application: none of
# their files includes a header of app/, and none of them links derur_app,
# directly or through another library.
# Run as: cmake -DROOT=<source root> "-DLINKS=<every library they link>" -P this file
cmake_minimum_required(VERSION 3.25)
set(found "")
foreach(dir net pop3 smtp)
  file(GLOB_RECURSE files "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.cpp")
  foreach(f ${files})
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]app/")
    if(lines)
      list(APPEND found "${f}: ${lines}")
    endif()
  endforeach()
endforeach()
if("derur_app" IN_LIST LINKS)
  list(APPEND found "a protocol library links derur_app")
endif()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "${text}")
endif()
