# Writes the page's service worker from its template, run by the web build
# after every other file of the page is in place:
#
#   cmake -DTEMPLATE=sw.js.in -DOUTPUT=dir/sw.js -DDIR=dir -DVERSION=x.y.z
#         -DFILES=a;b;... -DCHECKED=c;d;... -P web_service_worker.cmake
#
# The worker's version is the project's and a digest of every file it keeps,
# so a build that changes any of them is a new worker, which browsers fetch
# and install in place of the old. CHECKED names the files whose SHA-256 the
# worker checks as it keeps them.
cmake_minimum_required(VERSION 3.20)
set(entries)
set(all_digests "")
foreach(name IN LISTS FILES)
  file(SHA256 "${DIR}/${name}" digest)
  string(APPEND all_digests "${digest}")
  if(name IN_LIST CHECKED)
    list(APPEND entries "  '${name}': '${digest}'")
  else()
    list(APPEND entries "  '${name}': ''")
  endif()
endforeach()
string(SHA256 build_digest "${all_digests}")
string(SUBSTRING "${build_digest}" 0 16 build_digest)
set(KV_WEB_VERSION "${VERSION}-${build_digest}")
list(JOIN entries ",\n" KV_WEB_FILES)
set(KV_WEB_FILES "{\n${KV_WEB_FILES},\n}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
