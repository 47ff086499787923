# Writes <FOLDER>/index.json: the names of the files in the firmware folder,
# which the page fetches into its in-memory file system (a static host
# lists no folders).
file(GLOB names RELATIVE ${FOLDER} ${FOLDER}/*)
list(REMOVE_ITEM names index.json)
list(SORT names)
set(json "[")
set(separator "")
foreach(name IN LISTS names)
  string(APPEND json "${separator}\"${name}\"")
  set(separator ",")
endforeach()
file(WRITE ${FOLDER}/index.json "${json}]\n")
