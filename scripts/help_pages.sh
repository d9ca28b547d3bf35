#!/usr/bin/env bash
# Writes, from the help pages of a built quoril, the two files installed
# beside it:
#   OUTDIR/commands.h2m  the manual's COMMANDS section for help2man
#                        (--include): every command's whole --help page,
#                        options, usage text and examples, as it prints it
#   OUTDIR/quoril.bash   the bash completion: the commands, and the global
#                        options and each command's own options
# The commands are those that 'quoril --help' lists, which are the tool's
# command table; a command added there appears in both files at the next
# build. Usage: scripts/help_pages.sh QUORIL OUTDIR
set -euo pipefail
quoril=$1 out=$2
mkdir -p "$out"

top=$("$quoril" --help)
# The names under "Subcommands:", up to the blank line that ends the list.
mapfile -t commands < <(awk '/^Subcommands:$/ {on = 1; next} on && /^$/ {exit} on {print $1}' <<<"$top")
if [ ${#commands[@]} -eq 0 ]; then
  echo "help_pages.sh: no command listed by $quoril --help" >&2
  exit 1
fi

# The option names of the option sections of a help page ("  -h,--help ...",
# "  --where,--filter TEXT ..."), one a line.
options_of() {
  awk '/^(Global options|Options):$/ {on = 1; next} on && /^$/ {on = 0} on && /^  -/ {print $1}' | tr ',' '\n' |
    grep -- '^--' | sort -u
}

# Help text as roff lines inside .nf: backslashes and minus signs escaped,
# a line that would begin with a control character made plain, and every
# character beyond ASCII named by its code point (the page declares no
# encoding, so its bytes stay ASCII).
roff() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/" |
    perl -CS -pe 's/([^\x00-\x7F])/sprintf("\\[u%04X]", ord($1))/ge'
}

{
  echo "[COMMANDS]"
  echo "Each command prints its page with 'quoril COMMAND \\-\\-help'; the global options above apply to all of them."
  for command in "${commands[@]}"; do
    page=$("$quoril" "$command" --help)
    echo ".SS \"quoril $command\""
    head -n 1 <<<"$page" | roff
    echo ".PP"
    echo ".nf"
    tail -n +2 <<<"$page" | roff
    echo ".fi"
  done
} >"$out/commands.h2m"

global=$(options_of <<<"$top" | tr '\n' ' ')
{
  cat <<'HEAD'
# bash completion for quoril, written from its help pages by
# scripts/help_pages.sh: commands, then options, then file names.
_quoril_command_options() {
  case "$1" in
HEAD
  for command in "${commands[@]}"; do
    echo "    $command) echo \"$("$quoril" "$command" --help | options_of | tr '\n' ' ')\" ;;"
  done
  cat <<TAIL
  esac
}

_quoril() {
  local commands="${commands[*]}"
  local global="$global"
  local cur=\${COMP_WORDS[COMP_CWORD]} command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case " \$commands " in
      *" \${COMP_WORDS[i]} "*) command=\${COMP_WORDS[i]}; break ;;
    esac
  done
  if [[ \$cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "\$global \$(_quoril_command_options "\$command")" -- "\$cur")
  elif [[ -z \$command ]]; then
    mapfile -t COMPREPLY < <(compgen -W "\$commands" -- "\$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "\$cur")
  fi
}
complete -o filenames -F _quoril quoril
TAIL
} >"$out/quoril.bash"
