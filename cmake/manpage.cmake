# The manual page quoril.1 and the bash completion, both made after the tool
# is built from its own help pages, and installed with it. The help text is
# the one source: help2man turns 'quoril --help' into the page (its headings
# end in ':' on their own line and become sections), and
# scripts/help_pages.sh adds a COMMANDS section with every command's whole
# --help page (its options, usage text and examples) and writes the
# completion of the commands and their options.
find_program(HELP2MAN help2man REQUIRED)
set(QUORIL_MANPAGE ${CMAKE_BINARY_DIR}/quoril.1)
set(QUORIL_HELP_DIR ${CMAKE_BINARY_DIR}/help_pages)
set(QUORIL_COMPLETION ${QUORIL_HELP_DIR}/quoril.bash)
add_custom_command(
  OUTPUT ${QUORIL_MANPAGE} ${QUORIL_COMPLETION}
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/help_pages.sh $<TARGET_FILE:quoril_cli> ${QUORIL_HELP_DIR}
  COMMAND ${HELP2MAN} --no-info --section=1
          "--name=xBase tables and their index files from the command line"
          --include=${QUORIL_HELP_DIR}/commands.h2m
          --output=${QUORIL_MANPAGE} $<TARGET_FILE:quoril_cli>
  DEPENDS quoril_cli ${CMAKE_SOURCE_DIR}/scripts/help_pages.sh
  COMMENT "Writing the manual page quoril.1 and the bash completion")
add_custom_target(quoril_manpage ALL DEPENDS ${QUORIL_MANPAGE} ${QUORIL_COMPLETION})
install(FILES ${QUORIL_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion looks for a command's completion under /usr/local
# and ~/.local; under another prefix a user sources the file.
install(FILES ${QUORIL_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME quoril)
