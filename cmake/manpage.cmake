# The manual page quoril.1, made from the tool's own --help by help2man after
# the tool is built, and installed with it. The help text is the one source:
# its headings end in ':' on their own line, which help2man turns into sections.
find_program(HELP2MAN help2man REQUIRED)
set(QUORIL_MANPAGE ${CMAKE_BINARY_DIR}/quoril.1)
add_custom_command(
  OUTPUT ${QUORIL_MANPAGE}
  COMMAND ${HELP2MAN} --no-info --section=1
          "--name=xBase tables and their index files from the command line"
          --output=${QUORIL_MANPAGE} $<TARGET_FILE:quoril_cli>
  DEPENDS quoril_cli
  COMMENT "Writing the manual page quoril.1")
add_custom_target(quoril_manpage ALL DEPENDS ${QUORIL_MANPAGE})
install(FILES ${QUORIL_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
