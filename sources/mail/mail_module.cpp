// Registers the family's kinds when it is loaded as a module.
#include "model/source_kind_ids.h"
#include "reader/source_module.h"
#include "sources/mail/mail_source.h"

QUILLON_SOURCE_MODULE(mail) {
    quillon::RegisterSource(quillon::dsEmail, quillon::MakePop3Source);
    quillon::RegisterSource(quillon::dsImap, quillon::MakeImapSource);
}
