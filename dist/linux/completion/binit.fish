# fish completion for binit: its options, and folders for each FOLDER.
complete -c binit -f -a '(__fish_complete_directories (commandline -ct))'
complete -c binit -s y -l yes -d 'Move without asking'
complete -c binit -s n -l dry-run -d 'Print what would go to the Trash, move nothing'
complete -c binit -s f -l force -d 'Say nothing of a FOLDER that does not exist'
complete -c binit -s v -l verbose -d 'Name each entry as it goes to the Trash'
complete -c binit -l dialog -d 'Ask, warn and show progress with zenity or kdialog'
complete -c binit -s h -l help -d 'Display the help and exit'
complete -c binit -l version -d 'Output version information and exit'
