# Gathers the seed corpora: cmake -DIMAGES=<Firmware folder>
# -DHANDMADE=<fuzz/seeds> -DOUT=<folder> -P make_seeds.cmake
file(REMOVE_RECURSE ${OUT})
file(GLOB escImages ${IMAGES}/*.eup)
file(GLOB boxImages ${IMAGES}/*.xup)
file(GLOB escHandmade ${HANDMADE}/*.eup)
file(GLOB boxHandmade ${HANDMADE}/*.xup)
file(GLOB hexHandmade ${HANDMADE}/hex_*)
file(GLOB recordsHandmade ${HANDMADE}/records_*)

function(copy_seeds target)
  file(MAKE_DIRECTORY ${OUT}/${target})
  foreach(seed IN LISTS ARGN)
    file(COPY ${seed} DESTINATION ${OUT}/${target})
  endforeach()
endfunction()

copy_seeds(fuzz_hex_pair ${hexHandmade})
copy_seeds(fuzz_esc_image ${escImages} ${escHandmade})
copy_seeds(fuzz_box_image ${boxImages} ${boxHandmade})
copy_seeds(fuzz_box_records ${recordsHandmade})
# The upload simulates every packet: the smallest sample of each kind keeps
# the runs quick, the hand-made seeds add the odd shapes.
list(SORT escImages)
list(SORT boxImages)
set(smallest)
foreach(image IN LISTS escImages boxImages)
  file(SIZE ${image} size)
  if(size LESS 12000)
    list(APPEND smallest ${image})
  endif()
endforeach()
copy_seeds(fuzz_upload ${smallest} ${escHandmade} ${boxHandmade})

# Single lines for the line parser: the first lines of the first ESC image,
# and every line of the hand-made ESC seeds.
file(MAKE_DIRECTORY ${OUT}/fuzz_esc_line)
set(index 0)
foreach(image IN LISTS escHandmade escImages)
  file(STRINGS ${image} lines LIMIT_COUNT 8)
  foreach(line IN LISTS lines)
    file(WRITE ${OUT}/fuzz_esc_line/line_${index} "${line}")
    math(EXPR index "${index} + 1")
  endforeach()
  if(index GREATER 40)
    break()
  endif()
endforeach()
