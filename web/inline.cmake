# Puts cardview.html together from its parts: the page's HTML, CSS and
# JavaScript, the zip library and the converter module (its WebAssembly
# inlined), each where the HTML has its marker.
#
#   cmake -DSOURCE=<web dir> -DCORE=<module .js> -DZIP=<fflate umd> -DOUT=<html> -P inline.cmake
file(READ ${SOURCE}/cardview.html page)
foreach(part CSS ZIP CORE PAGE)
  if(part STREQUAL CSS)
    file(READ ${SOURCE}/cardview.css text)
  elseif(part STREQUAL PAGE)
    file(READ ${SOURCE}/cardview.js text)
  else()
    file(READ ${${part}} text)
  endif()
  # Nothing inside a script may end it early.
  string(REPLACE "</script" "<\\/script" text "${text}")
  string(FIND "${page}" "/*@${part}@*/" at)
  if(at LESS 0)
    message(FATAL_ERROR "cardview.html has no marker for ${part}")
  endif()
  string(REPLACE "/*@${part}@*/" "${text}" page "${page}")
endforeach()
file(WRITE ${OUT} "${page}")
