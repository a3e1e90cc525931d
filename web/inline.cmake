# Puts cardview.html together from its parts: the page's HTML and CSS, and
# one script made of the used part of the zip library, the converter
# module (its WebAssembly inlined) and the page's JavaScript. The page's
# Content-Security-Policy allows exactly that style and that script, by
# their SHA-256 hashes, and nothing inline besides.
#
#   cmake -DSOURCE=<web dir> -DCORE=<module .js> -DZIP=<shaken fflate .js>
#         -DLICENCE=<fflate LICENSE> -DOUT=<html> -P inline.cmake
cmake_minimum_required(VERSION 3.25)

# The base64 form of a hex digest, as a CSP source wants it.
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(result "")
  set(at 0)
  while(at LESS length)
    set(group 0)
    set(bytes 0)
    foreach(k 0 1 2)
      math(EXPR offset "${at} + 2 * ${k}")
      if(offset LESS length)
        string(SUBSTRING "${hex}" ${offset} 2 byte)
        math(EXPR group "(${group} << 8) + 0x${byte}")
        math(EXPR bytes "${bytes} + 1")
      else()
        math(EXPR group "${group} << 8")
      endif()
    endforeach()
    foreach(k 0 1 2 3)
      if(k GREATER bytes)
        string(APPEND result "=")
      else()
        math(EXPR index "(${group} >> (18 - 6 * ${k})) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 char)
        string(APPEND result "${char}")
      endif()
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(csp_hash text out)
  string(SHA256 hex "${text}")
  hex_to_base64(${hex} base64)
  set(${out} "'sha256-${base64}'" PARENT_SCOPE)
endfunction()

file(READ ${SOURCE}/cardview.html page)
file(READ ${SOURCE}/cardview.css style)
file(READ ${ZIP} zip)
file(READ ${LICENCE} licence)
file(READ ${CORE} core_module)
file(READ ${SOURCE}/cardview.js page_script)
# The zip library's licence goes with it.
string(REPLACE "*/" "* /" licence "${licence}")
set(script "/* fflate, the zip library of this page (only the part it uses):\n${licence}*/\n${zip}\n${core_module}\n${page_script}")
# Nothing inside the script may end it early.
string(REPLACE "</script" "<\\/script" script "${script}")
string(REPLACE "</style" "<\\/style" style "${style}")

csp_hash("${script}" script_hash)
csp_hash("${style}" style_hash)
foreach(marker SCRIPT-HASH STYLE-HASH CSS SCRIPT)
  string(FIND "${page}" "/*@${marker}@*/" at)
  if(at LESS 0)
    message(FATAL_ERROR "cardview.html has no marker for ${marker}")
  endif()
endforeach()
string(REPLACE "/*@SCRIPT-HASH@*/" "${script_hash}" page "${page}")
string(REPLACE "/*@STYLE-HASH@*/" "${style_hash}" page "${page}")
# The parts last, so that no marker is looked for inside them.
string(FIND "${page}" "/*@CSS@*/" css_at)
string(FIND "${page}" "/*@SCRIPT@*/" script_at)
string(SUBSTRING "${page}" 0 ${css_at} head)
math(EXPR after_css "${css_at} + 9")
math(EXPR middle_length "${script_at} - ${after_css}")
string(SUBSTRING "${page}" ${after_css} ${middle_length} middle)
math(EXPR after_script "${script_at} + 12")
string(SUBSTRING "${page}" ${after_script} -1 tail)
file(WRITE ${OUT} "${head}${style}${middle}${script}${tail}")
