# Writes the text file IN into the C++ source OUT as the character array NAME
# (a raw string literal, the file's bytes unchanged), so that a program
# carries a page of the documentation without looking for it at run time.
#   cmake -DIN=page.md -DOUT=page.cpp -DNAME=kPage -P embed-text.cmake
file(READ "${IN}" content)
string(FIND "${content}" ")text\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the literal's closing sequence )text\"")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN} by cmake/embed-text.cmake; edit that file instead.\n"
                        "extern const char ${NAME}[];\n"
                        "const char ${NAME}[] = R\"text(${content})text\";\n")
file(RENAME "${OUT}.tmp" "${OUT}")
