# velkora_version_block(<target> ...) embeds a version block into <target>.
# Placeholder until the version-block writer exists: it embeds nothing yet.
function(velkora_version_block target)
endfunction()
